#include "WindowFixture.h"

#include <QDir>
#include <QFile>

QString sourceImagesDir()
{
    return QStringLiteral(QUILLORY_SOURCE_DIR "/Images");
}

WindowFixture::WindowFixture(Pictures pictures)
{
    if (pictures == WithImages)
        QFile::link(sourceImagesDir(), QDir(m_dir.path()).filePath(QStringLiteral("Images")));
    // The MPD face is not looked for at the default port, where another test's player may listen, but
    // at one where nothing does; a port that discovery finds still comes first, and tests of the face
    // store their own daemon's.
    settings.values.insert(QStringLiteral("Settings/MpdPort"), QStringLiteral("1"));
}

void WindowFixture::storeTarget(const QString &ip, const QString &port)
{
    settings.values.insert(QStringLiteral("Settings/IP"), ip);
    settings.values.insert(QStringLiteral("Settings/Port"), port);
}

frmMain &WindowFixture::create(bool load)
{
    frmMainServices services;
    services.dialogs = realDialogs ? realDialogs : &dialogs;
    services.settings = &settings;
    services.programDir = m_dir.path();
    services.fallbackDir = m_cache.path();
    services.installed = installed;
    services.randomDraw = [this] { return draws.isEmpty() ? 0.0 : draws.takeFirst(); };
    services.endProgram = [this] { ++endCalls; };
    services.playlistStore = playlistStore;
    services.reconnectFirstMs = reconnectFirstMs;
    services.reconnectLongestMs = reconnectLongestMs;
    services.browser = browser;
    services.mpdBrowser = mpdBrowser;
    m_window = std::make_unique<frmMain>(services);
    if (load)
        m_window->Form_Load();
    return *m_window;
}
