#include "app/mpris/Mpris2.h"

#include "app/mpris/MediaPlayer2.h"
#include "app/mpris/MediaPlayer2Player.h"
#include "connection/Winsock.h"
#include "ui/PictureButton.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEvent>

const QString Mpris2::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.quillory");
const QString Mpris2::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Mpris2::kPlaying = QStringLiteral("Playing");
const QString Mpris2::kPaused = QStringLiteral("Paused");
const QString Mpris2::kStopped = QStringLiteral("Stopped");

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Tells the desktop which player properties changed and their new values.
void sendPropertiesChanged(QDBusConnection &bus, const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(Mpris2::kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    bus.send(signal);
}

} // namespace

Mpris2::Mpris2(frmMain *window, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_bus(bus)
    , m_root(new MediaPlayer2(this))
    , m_player(new MediaPlayer2Player(this))
    , m_status(kStopped)
{
    connect(window->Winsock, &Winsock::dataSent, this, &Mpris2::commandSent);
    connect(window->Winsock, &Winsock::connected, this, &Mpris2::connectionChanged);
    connect(window->Winsock, &Winsock::closed, this, &Mpris2::connectionChanged);
    // A refused call reports an error too, but leaves an open connection as it was.
    connect(window->Winsock, &Winsock::error, this, [this] {
        if (!isConnected())
            connectionChanged();
    });
    connect(window, &frmMain::trackTitleShown, this, &Mpris2::titleShown);
    for (PictureButton *b : window->transportButtons())
        b->installEventFilter(this);
    m_published = current();
    m_publishTimer.setSingleShot(true);
    connect(&m_publishTimer, &QTimer::timeout, this, &Mpris2::publish);

    if (!m_bus.isConnected()) {
        m_unavailable = QStringLiteral("no D-Bus session bus");
        return;
    }
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        m_unavailable = QStringLiteral("could not register %1 on the session bus").arg(kObjectPath);
        return;
    }
    const QString instance = kServiceName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    for (const QString &name : {kServiceName, instance}) {
        if (m_bus.registerService(name)) {
            m_service = name;
            return;
        }
    }
    m_unavailable = QStringLiteral("could not own %1 on the session bus").arg(kServiceName);
    m_bus.unregisterObject(kObjectPath);
}

Mpris2::~Mpris2()
{
    if (m_service.isEmpty())
        return;
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(kObjectPath);
}

bool Mpris2::mayClick(const QWidget *button) const
{
    // A modal box keeps the buttons from being clicked; a key must not slip a handler in under it.
    return button->isEnabled() && !QApplication::activeModalWidget();
}

bool Mpris2::isConnected() const
{
    return m_window->Winsock->State() == Winsock::sckConnected;
}

QString Mpris2::playbackStatus() const
{
    return isConnected() ? m_status : kStopped;
}

QVariantMap Mpris2::metadata() const
{
    if (m_track == 0)
        return {};
    return {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/quillory/Quillory/track/%1").arg(m_track)))},
        {QStringLiteral("xesam:title"), m_title},
    };
}

void Mpris2::raiseWindow()
{
    m_window->bringToFront();
}

// Follows what was asked of the remote player; every command goes out on its own.
void Mpris2::commandSent(const QByteArray &data)
{
    const QByteArray code = data.left(2);
    if (code == "01" || code == "02")
        m_status = kPlaying;
    else if (code == "03")
        m_status = kPaused;
    else if (code == "04")
        m_status = kStopped;
    else
        return;
    schedulePublish();
}

// A connection that comes up or goes down starts from Stopped: nothing has been asked on it yet.
void Mpris2::connectionChanged()
{
    m_status = kStopped;
    schedulePublish();
}

void Mpris2::titleShown(const QString &title)
{
    m_title = title;
    ++m_track;
    schedulePublish();
}

bool Mpris2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        schedulePublish();
    return QObject::eventFilter(watched, event);
}

// The nine transport buttons change together and a handler may send more than one command: the
// desktop hears of it once, after the handler has run. A remote player that floods titles must not
// flood the session bus: changes are told at most ten times a second, and the last state always goes.
void Mpris2::schedulePublish()
{
    if (m_publishPosted)
        return;
    m_publishPosted = true;
    const qint64 since = m_lastPublish.isValid() ? m_lastPublish.elapsed() : kMinPublishGapMs;
    m_publishTimer.start(int(qBound<qint64>(0, kMinPublishGapMs - since, qint64(kMinPublishGapMs))));
}

Mpris2::Published Mpris2::current() const
{
    Published p;
    p.status = playbackStatus();
    p.track = m_track;
    p.canControl = m_player->CanControl();
    p.canPlay = m_player->CanPlay();
    p.canPause = m_player->CanPause();
    p.canGoNext = m_player->CanGoNext();
    p.canGoPrevious = m_player->CanGoPrevious();
    return p;
}

void Mpris2::publish()
{
    m_publishPosted = false;
    if (!isConnected())
        m_status = kStopped;
    const Published now = current();
    QVariantMap changed;
    if (now.status != m_published.status)
        changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    if (now.track != m_published.track)
        changed.insert(QStringLiteral("Metadata"), metadata());
    const auto flag = [&](const char *name, bool was, bool is) {
        if (was != is)
            changed.insert(QLatin1String(name), is);
    };
    flag("CanControl", m_published.canControl, now.canControl);
    flag("CanPlay", m_published.canPlay, now.canPlay);
    flag("CanPause", m_published.canPause, now.canPause);
    flag("CanGoNext", m_published.canGoNext, now.canGoNext);
    flag("CanGoPrevious", m_published.canGoPrevious, now.canGoPrevious);
    m_published = now;
    if (!changed.isEmpty() && !m_service.isEmpty()) {
        sendPropertiesChanged(m_bus, changed);
        m_lastPublish.start();
    }
}
