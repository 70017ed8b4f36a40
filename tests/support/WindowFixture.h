#pragma once

#include "MemorySettings.h"
#include "ScriptedDialogs.h"

#include "ui/frmMain.h"

#include <QTemporaryDir>

#include <memory>

// A main window wired to scripted boxes and an in-memory store, with a program folder of its own in a
// temporary directory (holding the real Images, unless asked not to) for pictures and the scratch file.
class WindowFixture
{
public:
    enum Pictures { WithImages, WithoutImages };

    explicit WindowFixture(Pictures pictures = WithImages);

    // Stores both settings, so that start-up asks nothing.
    void storeTarget(const QString &ip, const QString &port);
    // Creates the window; with load, runs its load handler as start-up does.
    frmMain &create(bool load = true);

    frmMain &window() { return *m_window; }
    QString programDir() const { return m_dir.path(); }
    // Where list transfers go when the program's folder cannot take them.
    QString cacheDir() const { return m_cache.path(); }

    ScriptedDialogs dialogs;
    Dialogs *realDialogs = nullptr; // when set, the window's boxes go here instead of to the script
    MemorySettings settings;
    QList<double> draws; // handed out to random picks, in order (0.0 once used up)
    PlaylistStore *playlistStore = nullptr; // none: the playlist is not kept
    int endCalls = 0;
    bool installed = false; // as frmMainServices::installed, read by create()
    int reconnectFirstMs = 1000;    // as frmMainServices, read by create()
    int reconnectLongestMs = 30000;
    DnsSdBrowser *browser = nullptr; // as frmMainServices::browser, read by create()
    DnsSdBrowser *mpdBrowser = nullptr; // as frmMainServices::mpdBrowser, read by create()

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_cache;
    std::unique_ptr<frmMain> m_window;
};

// The source tree's Images folder.
QString sourceImagesDir();
