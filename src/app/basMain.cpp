#include "app/basMain.h"

#include "app/EndSignals.h"
#include "app/Installation.h"
#include "app/QtOptions.h"
#include "app/SingleInstance.h"
#include "app/frmSplash.h"
#include "app/mpris/Mpris2.h"
#include "connection/SettingsStore.h"
#include "discovery/DnsSdBrowser.h"
#include "playlist/PlaylistStore.h"
#include "ui/Dialogs.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QList>
#include <QPointer>
#include <QSessionManager>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Flushed at once because holdPlatformMessages leaves through std::_Exit, which need not write out
// buffered output.
void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// What the window system says while it is being opened, held back until it is known whether a display
// could be opened at all: if not, one line says so instead.
struct HeldMessage
{
    QtMsgType type;
    // Copies, since the context's pointers need not stay valid after the handler returns. A null
    // pointer is replayed as an empty string.
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;
};

// Set by openDisplay; receives whatever isn't held back, and later the replayed messages.
QtMessageHandler g_previousHandler = nullptr;
QList<HeldMessage> g_held;

void holdPlatformMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        print(stderr, QStringLiteral("quillory: cannot open a display%1: set DISPLAY (X11) or WAYLAND_DISPLAY "
                                     "(Wayland) to a running display server\n")
                          .arg(platform.isEmpty() ? QString() : QStringLiteral(" for QT_QPA_PLATFORM=%1").arg(
                                                                      QString::fromLocal8Bit(platform))));
        // Qt aborts once a handler returns from a fatal message, so the process has to end here to
        // give exit code 1. What is in g_held is dropped unprinted.
        std::_Exit(1);
    }
    // Compares the first six characters, so subcategories such as qt.qpa.xcb are held too. Other
    // fatal messages pass straight on.
    if (type != QtFatalMsg && context.category && qstrncmp(context.category, "qt.qpa", 6) == 0) {
        g_held.append({type, context.category, context.file, context.function, context.line, text});
        return;
    }
    g_previousHandler(type, context, text);
}

// An unknown option is named as it was typed, dashes and all.
QString usageError(const QCommandLineParser &parser, const QStringList &arguments)
{
    // Empty when the error is of another kind, such as a value given to an option that takes none;
    // the parser's own text then serves.
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    for (const QString &argument : arguments.mid(1)) {
        // The parser's names have no dashes or value: for "--colour=red" it reports "colour", and
        // the part before '=' matches it as "--colour".
        const QString option = argument.section(QLatin1Char('='), 0, 0);
        if (option == QLatin1String("--") + unknown.constFirst() || option == QLatin1String("-") + unknown.constFirst())
            return QStringLiteral("unknown option '%1'").arg(option);
    }
    return parser.errorText();
}

} // namespace

namespace basMain {

std::optional<int> readCommandLine(int argc, char *argv[], SplitCommandLine *qtOptions)
{
    // Parsed with a core application only, so that --help and a wrong option need no display. The help
    // names the program "quillory", whatever path it was started by.
    std::vector<char *> arguments(argv, argv + argc);
    char name[] = "quillory";
    if (!arguments.empty())
        arguments.front() = name;
    int count = argc;
    QCoreApplication core(count, arguments.data());
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Remote-control a media player on another machine.\n"
                                                    "Qt's own options, such as -platform, -style and -session, "
                                                    "are passed on to Qt."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);

    const QString tryHelp = QStringLiteral("Try 'quillory --help' for more information.\n");
    // Qt's options are left for QApplication, which takes them out when it is created.
    const SplitCommandLine split = splitQtOptions(core.arguments());
    if (!split.error.isEmpty()) {
        print(stderr, QStringLiteral("quillory: option '%1' needs a value\n").arg(split.error) + tryHelp);
        return 2;
    }
    if (qtOptions)
        *qtOptions = split;
    if (!parser.parse(split.own)) {
        print(stderr, QStringLiteral("quillory: %1\n").arg(usageError(parser, split.own)) + tryHelp);
        return 2;
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("quillory: unexpected argument '%1'\n")
                          .arg(parser.positionalArguments().constFirst())
                          + tryHelp);
        return 2;
    }
    return std::nullopt;
}

std::unique_ptr<QApplication> openDisplay(int &argc, char *argv[])
{
    // Installed only around the constructor, which is where the platform plugin is loaded.
    g_previousHandler = qInstallMessageHandler(holdPlatformMessages);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    // Reached only if a display was opened. The list is emptied as it is taken, and the messages
    // go out in the order they came.
    for (const HeldMessage &m : std::exchange(g_held, {})) {
        const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(), m.category.constData());
        g_previousHandler(m.type, context, m.text);
    }
    return app;
}

std::optional<int> claimDisplay(SingleInstance &instance)
{
    switch (instance.claim()) {
    case SingleInstance::Claim::First:
        return std::nullopt;
    case SingleInstance::Claim::Raised:
        print(stderr, QStringLiteral("quillory: Quillory is already running on this display; its window has been "
                                     "brought to the front\n"));
        return 0;
    case SingleInstance::Claim::NoAnswer:
        print(stderr, QStringLiteral("quillory: Quillory is already running on this display, but %1; this start "
                                     "ends\n")
                          .arg(instance.problem()));
        return 1;
    case SingleInstance::Claim::Unavailable:
        print(stderr, QStringLiteral("quillory: cannot tell whether Quillory already runs on this display (%1); "
                                     "starting anyway\n")
                          .arg(instance.problem()));
        return std::nullopt;
    }
    return std::nullopt;
}

std::unique_ptr<frmMain> Main(SingleInstance *instance)
{
    // From here on, a later start on this display raises this one, and a signal that ends the program
    // ends it as Exit's Yes does.
    static QPointer<frmMain> shown;
    if (instance) {
        if (!instance->listen())
            print(stderr, QStringLiteral("quillory: a later start cannot reach this one (%1); it will run on its "
                                         "own\n")
                              .arg(instance->problem()));
        QObject::connect(instance, &SingleInstance::raiseRequested, instance, [] {
            if (shown && shown->isVisible()) {
                shown->bringToFront();
            } else if (QWidget *box = QApplication::activeModalWidget()) {
                box->raise(); // the splash, or a first-run prompt before the window is shown
                box->activateWindow();
            }
        });
    }
    static EndSignals endSignals;
    QObject::connect(&endSignals, &EndSignals::received, &endSignals, [](int signalNumber) {
        if (shown)
            shown->endRun();
        EndSignals::endBy(signalNumber);
    });
    // At logout the session manager first asks the program to save (commit data), then to quit;
    // both end the run as Exit's Yes does, and quitting leaves exec() with the usual status.
    const auto endRun = [] {
        if (shown)
            shown->endRun();
    };
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, endRun, Qt::DirectConnection);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, endRun);

    // Players, and music daemons, are looked for from the start, so that those on the network are
    // known when the splash has gone. Without avahi-daemon the chooser says why; nothing else changes.
    auto *browser = new DnsSdBrowser(QDBusConnection::systemBus());
    browser->start();
    auto *mpdBrowser = new DnsSdBrowser(QDBusConnection::systemBus(), kMpdServiceType);
    mpdBrowser->start();
    // The window's pictures are decoded while the splash shows, so that the window follows it at once.
    frmMain::decodePicturesAhead(QCoreApplication::applicationDirPath());
    {
        frmSplash splash;
        splash.exec();
    }

    static QtDialogs dialogs;
    static QSettingsStore store;
    static PlaylistStore playlists(PlaylistStore::defaultPath());
    frmMainServices services;
    services.dialogs = &dialogs;
    services.settings = &store;
    services.programDir = QCoreApplication::applicationDirPath();
    services.fallbackDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    services.installed = installation::runsInstalled(services.programDir);
    services.playlistStore = &playlists;
    services.browser = browser;
    services.mpdBrowser = mpdBrowser;

    auto window = std::make_unique<frmMain>(services);
    shown = window.get();
    browser->setParent(window.get());
    mpdBrowser->setParent(window.get());
    window->Form_Load();
    window->show();
    dialogs.setParent(window.get());

    // Media keys are a convenience: without a session bus the program runs as it always has.
    const auto *mpris = new Mpris2(window.get(), QDBusConnection::sessionBus(), window.get());
    if (!mpris->unavailable().isEmpty())
        print(stderr, QStringLiteral("quillory: %1; media keys and desktop media controls are off\n").arg(mpris->unavailable()));
    return window;
}

} // namespace basMain
