// The command line, as the installed program meets it: --help and --version print and end without a
// window, a wrong argument is explained with exit code 2, and no display ends with exit code 1.
#include "ProgramHome.h"
#include "XServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Starts the built program as a child process for each data row and judges it from outside, by
// whether it ends, its exit code and what it prints. options() takes command lines that must end
// by themselves, qtOptionsStart() those that must leave the program running. Qt Test runs the
// matching _data function first, and the test then fetches the columns by name, so column names
// and QFETCH variables must agree. A Screen value in the row decides which display the child's
// environment offers.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void qtOptionsStart_data();
    void qtOptionsStart();
};

namespace {

// NoDisplay adds no display setting to the environment, DeadDisplay names an X11 display that is
// not expected to answer, and Offscreen selects Qt's windowless platform. X11 means a server
// started by the test, which only qtOptionsStart() does; options() has no branch for it.
enum Screen { NoDisplay, DeadDisplay, Offscreen, X11 };


} // namespace

// Lets a Screen travel through the QVariant behind addColumn and QFETCH. The macro specialises a
// template of the global namespace, so it has to stand outside the unnamed one.
Q_DECLARE_METATYPE(Screen)

void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Screen>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of stdout
    QTest::addColumn<QString>("err");  // found in stderr, which is empty when this is
    // Counted as line ends: 2 for a refused argument, 1 for a missing display, 0 for help and
    // version.
    QTest::addColumn<int>("errLines");

    const QString usage = QStringLiteral("Usage: quillory [options]\n");
    const QString version = QStringLiteral("Quillory " QUILLORY_VERSION "\n");
    QTest::newRow("help needs no display") << QStringList{"--help"} << NoDisplay << 0 << usage << QString() << 0;
    QTest::newRow("help opens no window") << QStringList{"--help"} << Offscreen << 0 << usage << QString() << 0;
    QTest::newRow("short help") << QStringList{"-h"} << NoDisplay << 0 << usage << QString() << 0;
    QTest::newRow("version needs no display") << QStringList{"--version"} << NoDisplay << 0 << version << QString() << 0;
    QTest::newRow("version opens no window") << QStringList{"--version"} << Offscreen << 0 << version << QString() << 0;
    QTest::newRow("short version") << QStringList{"-v"} << NoDisplay << 0 << version << QString() << 0;
    QTest::newRow("unknown long option") << QStringList{"--frobnicate"} << Offscreen << 2 << QString()
                                         << "quillory: unknown option '--frobnicate'" << 2;
    QTest::newRow("unknown short option") << QStringList{"-x"} << Offscreen << 2 << QString()
                                          << "quillory: unknown option '-x'" << 2;
    // The message names the option without its value, so "--volume=3" is reported as '--volume'.
    QTest::newRow("unknown option with a value") << QStringList{"--volume=3"} << Offscreen << 2 << QString()
                                                 << "quillory: unknown option '--volume'" << 2;
    // A wrong option outranks --help: the exit code is 2 and no usage text may appear on stdout.
    QTest::newRow("unknown option beside help") << QStringList{"--help", "--frobnicate"} << Offscreen << 2 << QString()
                                                << "unknown option '--frobnicate'" << 2;
    QTest::newRow("value given to help") << QStringList{"--help=yes"} << Offscreen << 2 << QString() << "'--help'" << 2;
    QTest::newRow("Qt option without its value") << QStringList{"-platform"} << Offscreen << 2 << QString()
                                                 << "quillory: option '-platform' needs a value" << 2;
    // -session and -style each take the word after them, so "x" and "fusion" are not stray
    // arguments and --frobnicate alone is left to complain about.
    QTest::newRow("unknown option among Qt's") << QStringList{"-session", "x", "--frobnicate", "-style", "fusion"}
                                               << Offscreen << 2 << QString() << "quillory: unknown option '--frobnicate'" << 2;
    QTest::newRow("help among Qt's options") << QStringList{"-style", "fusion", "--help"} << NoDisplay << 0 << usage
                                             << QString() << 0;
    QTest::newRow("stray argument") << QStringList{"song.mp3"} << Offscreen << 2 << QString()
                                    << "quillory: unexpected argument 'song.mp3'" << 2;
    QTest::newRow("no display") << QStringList{} << NoDisplay << 1 << QString() << "DISPLAY (X11) or WAYLAND_DISPLAY" << 1;
    QTest::newRow("display that does not answer") << QStringList{} << DeadDisplay << 1 << QString()
                                                  << "DISPLAY (X11) or WAYLAND_DISPLAY" << 1;
}

void TestCommandLine::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(Screen, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, errLines);

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings inherited from the desktop that runs the test would otherwise give the NoDisplay
    // rows a display after all.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path()); // the playlist kept between runs
    // A Wayland client with no WAYLAND_DISPLAY tries a default socket in this directory, so an
    // empty one also keeps the running desktop's out of reach.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    if (display == Offscreen)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else if (display == DeadDisplay)
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":3917"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUILLORY_PROGRAM), arguments);
    QVERIFY(program.waitForStarted());
    // A window would keep it running: the splash alone lasts two seconds.
    if (!program.waitForFinished(10000)) {
        // QFAIL returns from the function, so the child is killed and waited for first, before its
        // QProcess is destroyed.
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end by itself");
    }
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    // Checked ahead of the exit code, which means something only when the process was not ended by
    // a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // Each string starts with an empty one, so rows that expect no output need an exact comparison
    // instead of startsWith().
    if (out.isEmpty())
        QCOMPARE(stdOut, QString());
    else
        QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
    // An empty err is contained in whatever was printed; for those rows the line count below
    // decides.
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    QCOMPARE(stdErr.count(QLatin1Char('\n')), errLines);
    if (arguments.contains(QStringLiteral("--help")) && exitCode == 0)
        QVERIFY(stdOut.contains(QStringLiteral("-v, --version")));
}

void TestCommandLine::qtOptionsStart_data()
{
    // There are no columns for an exit code or output, because these rows expect the program to be
    // still running when the test stops it.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Screen>("display");

    // What a session manager passes to restore a program at login, and what a user may give Qt.
    QTest::newRow("session and X11 platform") << QStringList{"-session", "x", "-platform", "xcb"} << X11;
    // The word DISPLAY is a placeholder that qtOptionsStart() replaces with the name of the
    // display it has started.
    QTest::newRow("X11 display named") << QStringList{"-display", "DISPLAY", "-name", "quillory", "-title", "Q"} << X11;
    // The test sets no display variable here, so the platform has to come from the command line.
    QTest::newRow("offscreen platform") << QStringList{"-platform", "offscreen"} << NoDisplay;
    QTest::newRow("two dashes") << QStringList{"--platform", "offscreen", "--session", "y"} << NoDisplay;
    // The same option with its value as a separate word and joined by an equals sign.
    QTest::newRow("style, both forms") << QStringList{"-style", "fusion", "-style=fusion"} << Offscreen;
    QTest::newRow("window title, geometry, reverse") << QStringList{"-qwindowtitle", "Q", "-qwindowgeometry", "10x10", "-reverse"}
                                                     << Offscreen;
}

// Qt's own options start the program: it runs past the splash without a word about its command line.
void TestCommandLine::qtOptionsStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(Screen, display);

    ProgramHome home;
    QProcessEnvironment env = home.environment();
    XServer x;
    if (display == X11) {
        // Skips just the rows that need an X server; the others still run.
        if (!XServer::isInstalled())
            QSKIP("Xvfb is not installed");
        QVERIFY(x.start());
        // Named on the command line only, where the row says so.
        if (arguments.contains(QStringLiteral("DISPLAY")))
            arguments.replace(arguments.indexOf(QStringLiteral("DISPLAY")), x.display());
        else
            env.insert(QStringLiteral("DISPLAY"), x.display());
    } else if (display == Offscreen) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUILLORY_PROGRAM), arguments);
    QVERIFY(program.waitForStarted());
    // Declared after the program, so it runs before the QProcess is destroyed, and also when a
    // failed check returns early.
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    // The splash lasts two seconds; a refused command line ends at once.
    QVERIFY2(!program.waitForFinished(3000), program.readAllStandardError().constData());
    const QByteArray stdErr = program.readAllStandardError();
    // These words mark complaints about the command line or a missing display. Other output on
    // stderr does not fail the row.
    QVERIFY2(!stdErr.contains("option") && !stdErr.contains("argument") && !stdErr.contains("display"),
             stdErr.constData());
}

// No GUI application is created in the test itself, so it can run without a display; windows
// belong to the child process.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
