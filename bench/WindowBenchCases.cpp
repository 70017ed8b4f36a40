// The cases of quillory_window_bench: the real window and its floors, each in a process of its own on
// the X server that DISPLAY names. "Shown" means painted and on the server: the frame that holds the
// window's first paint has been handled, and a round trip to the server has come back after it.
#include "WindowBench.h"

#include "BenchCommon.h"
#include "BenchSupport.h"
#include "BenchWindowServices.h"

#include "app/frmSplash.h"
#include "connection/Winsock.h"
#include "playlist/PlaylistStore.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

QByteArray trackName(int row)
{
    return QByteArray::number(row % 10000).rightJustified(4, '0').prepend("track").append(".ogg");
}

namespace {

// Tells when a watched window's paint has gone out: the outermost event whose handling painted it
// (an expose or an update request, which paint and flush in one go) has returned.
class WatchingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    // Called once, after the watched window's next paint has gone out and come back from the server.
    void watch(QWidget *window, std::function<void(std::int64_t shownNs)> shown)
    {
        m_window = window;
        m_painted = false;
        m_shown = std::move(shown);
    }

    // Sees every event before it is handled.
    std::function<void(QObject *, QEvent *)> beforeEvent;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (beforeEvent)
            beforeEvent(receiver, event);
        ++m_depth;
        if (m_window && receiver == m_window && event->type() == QEvent::Paint)
            m_painted = true;
        const bool handled = QApplication::notify(receiver, event);
        if (--m_depth == 0 && m_painted && m_shown) {
            roundTrip();
            const auto shown = std::exchange(m_shown, {});
            m_window = nullptr;
            m_painted = false;
            shown(nowNs());
        }
        return handled;
    }

    // Waits until the X server has handled every request sent so far.
    static void roundTrip()
    {
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *connection = x11->connection();
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
    }

private:
    int m_depth = 0;
    QWidget *m_window = nullptr;
    bool m_painted = false;
    std::function<void(std::int64_t)> m_shown;
};

bool onX11()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    std::fprintf(stderr, "quillory_window_bench: needs an X server (platform xcb), not %s\n",
                 qPrintable(QGuiApplication::platformName()));
    return false;
}

// What a window case needs around the window: a program folder with the pictures, boxes that nobody
// answers, and a stored target so that no prompt comes.
struct WindowSetting
{
    QTemporaryDir programDir;
    QuietDialogs dialogs;
    MapSettings settings;
    PlaylistStore playlists;
    frmMainServices services;

    explicit WindowSetting(int port)
        : playlists(programDir.filePath(QStringLiteral("playlist.m3u8")))
    {
        QFile::link(QStringLiteral(QUILLORY_IMAGES_DIR), programDir.filePath(QStringLiteral("Images")));
        settings.values.insert(QStringLiteral("Settings/IP"), QStringLiteral("127.0.0.1"));
        settings.values.insert(QStringLiteral("Settings/Port"), QString::number(port));
        services.dialogs = &dialogs;
        services.settings = &settings;
        services.programDir = programDir.path();
        services.fallbackDir = programDir.filePath(QStringLiteral("cache"));
        services.playlistStore = &playlists;
        services.endProgram = [] {};
    }
};

// Shows the splash as start-up does, left to its timer or clicked away as soon as it is on the screen,
// so that what follows starts where the program's own start-up goes on. Left to its timer, it adds
// how long it lasted: from its making (when its timer starts) to the tick, and on the screen.
void showSplash(WatchingApplication &app, bool clickAtOnce, Figures &figures)
{
    frmSplash splash;
    const std::int64_t made = nowNs();
    std::int64_t shown = 0;
    std::int64_t tick = 0;
    app.watch(&splash, [&](std::int64_t at) {
        shown = at;
        // A click comes through the event loop, never from within the paint that showed the window.
        if (clickAtOnce)
            QMetaObject::invokeMethod(&splash, &frmSplash::Form_Click, Qt::QueuedConnection);
    });
    // The tick as it is handed to the timer, before the window goes.
    app.beforeEvent = [&](QObject *receiver, QEvent *event) {
        if (receiver == splash.tmrSplash && event->type() == QEvent::Timer && !tick)
            tick = nowNs();
    };
    splash.exec();
    app.beforeEvent = nullptr;
    WatchingApplication::roundTrip(); // the splash is off the server's screen
    if (!clickAtOnce) {
        figures["splash_timer_ms"] = msBetween(made, tick);
        figures["splash_shown_ms"] = msBetween(shown, nowNs());
    }
}

// The program's icon, which start-up gives the application before the splash.
void setProgramIcon()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillory.ico")));
}

// Runs the event loop until `window` is shown; the time it was.
std::int64_t showAndWait(WatchingApplication &app, QWidget *window)
{
    std::int64_t shown = 0;
    app.watch(window, [&](std::int64_t at) {
        shown = at;
        QMetaObject::invokeMethod(&app, [&] { app.exit(0); }, Qt::QueuedConnection);
    });
    window->show();
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &app, [&] { app.exit(1); });
    timeout.start(10000);
    return app.exec() == 0 ? shown : 0;
}

} // namespace

int runTrackEndWindow(int port, int argc, char **argv)
{
    WatchingApplication app(argc, argv);
    if (!onX11())
        return 1;
    WindowSetting setting(port);
    // As start-up does before the splash: the first track end finds Next's active face decoded.
    frmMain::decodePicturesAhead(setting.services.programDir);
    frmMain window(setting.services);
    window.Form_Load();
    // Lists shown, as after a click on the Playlist button: each answer moves a visible selection.
    window.setHeight(frmMain::kTallHeight);
    window.cmdPlaylist->Tag = QStringLiteral("TRUE");
    if (!showAndWait(app, &window))
        return 1;
    // Connected after the window's own handlers: the remote side closing ends the case. Boxes are
    // counted up to then; the question whether to connect again may follow.
    int boxes = -1;
    const auto end = [&] {
        if (boxes < 0)
            boxes = setting.dialogs.shown;
        QTimer::singleShot(0, &app, [&] { app.exit(0); });
    };
    QObject::connect(window.Winsock, &::Winsock::closed, &app, end);
    QObject::connect(window.Winsock, &::Winsock::error, &app, end);
    // Inside the window: from the socket's turn in the event loop to the play command handed to the
    // system, for each track end.
    std::int64_t readable = 0;
    std::vector<double> inside;
    app.beforeEvent = [&](QObject *, QEvent *event) {
        if (event->type() == QEvent::SockAct && !readable)
            readable = nowNs();
    };
    QObject::connect(window.Winsock, &::Winsock::dataSent, &app, [&](const QByteArray &sent) {
        if (sent.startsWith("01") && readable)
            inside.push_back(msBetween(readable, nowNs()));
        readable = 0;
    });
    window.cmdConnect_Click();
    app.exec();
    app.beforeEvent = nullptr;
    printFigures({{"ok", boxes == 0 ? 1 : 0},
                  {"entries", double(window.lstFiles->ListCount())},
                  {"inside_ms", median(inside)}});
    return 0;
}

int runTrackEndMinimal(int port, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTcpSocket socket;
    int next = 0;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        if (socket.readAll() == "CODE_12") {
            socket.write("01" + trackName(next++));
            socket.flush();
        }
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &app, &QCoreApplication::quit);
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    app.exec();
    printFigures({{"ok", 1}});
    return 0;
}

int runStartupWindow(bool clickSplash, int argc, char **argv)
{
    WatchingApplication app(argc, argv);
    if (!onX11())
        return 1;
    setProgramIcon();
    WindowSetting setting(9);
    // As basMain's Main does before the splash.
    frmMain::decodePicturesAhead(setting.services.programDir);
    Figures figures;
    showSplash(app, clickSplash, figures);
    // From here on as Main after the splash: the window made, loaded, shown.
    const std::int64_t start = nowNs();
    frmMain window(setting.services);
    const std::int64_t made = nowNs();
    window.Form_Load();
    const std::int64_t loaded = nowNs();
    const std::int64_t shown = showAndWait(app, &window);
    figures["ok"] = shown && setting.dialogs.shown == 0 ? 1 : 0;
    figures["startup_ms"] = msBetween(start, shown);
    figures["make_ms"] = msBetween(start, made);
    figures["load_ms"] = msBetween(made, loaded);
    figures["show_ms"] = msBetween(loaded, shown);
    printFigures(figures);
    return 0;
}

int runStartupHello(bool clickSplash, int argc, char **argv)
{
    WatchingApplication app(argc, argv);
    if (!onX11())
        return 1;
    setProgramIcon();
    Figures figures;
    showSplash(app, clickSplash, figures);
    const std::int64_t start = nowNs();
    QWidget hello;
    QLabel label(QStringLiteral("Hello, world"), &hello);
    // The main window's size when it is first shown, so that both put as many pixels on the screen.
    hello.resize(frmMain::kUnfoldedWidth / frmMain::kTwipsPerPixel, frmMain::kShortHeight / frmMain::kTwipsPerPixel);
    const std::int64_t shown = showAndWait(app, &hello);
    figures["ok"] = shown ? 1 : 0;
    figures["startup_ms"] = msBetween(start, shown);
    printFigures(figures);
    return 0;
}

} // namespace bench
