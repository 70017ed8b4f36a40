// The command line, as the installed program meets it: --help and --version print and end without a
// window, a wrong argument is explained with exit code 2, and no display ends with exit code 1.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
};

namespace {

// NoDisplay leaves every display variable unset, DeadDisplay names an X display that is expected
// not to answer, and Offscreen selects Qt's platform plugin that needs no screen.
enum Screen { NoDisplay, DeadDisplay, Offscreen };

} // namespace

// Lets the enum travel through the test table, for addColumn and QFETCH. It has to stand outside
// the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Screen)

void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Screen>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of stdout
    QTest::addColumn<QString>("err");  // found in stderr, which is empty when this is
    QTest::addColumn<int>("errLines");

    // Only the beginning of the help text. options() compares with startsWith, so the rest may
    // change freely.
    const QString usage = QStringLiteral("Usage: quillory [options]\n");
    const QString version = QStringLiteral("Quillory " QUILLORY_VERSION "\n");
    // The rows come in pairs: without a display, the option must be answered before one is needed;
    // with the offscreen platform, a window could open and must not.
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
    QTest::newRow("unknown option with a value") << QStringList{"--volume=3"} << Offscreen << 2 << QString()
                                                 << "quillory: unknown option '--volume'" << 2;
    // A wrong option wins over a valid one beside it: exit code 2 and no help text on stdout.
    QTest::newRow("unknown option beside help") << QStringList{"--help", "--frobnicate"} << Offscreen << 2 << QString()
                                                << "unknown option '--frobnicate'" << 2;
    QTest::newRow("value given to help") << QStringList{"--help=yes"} << Offscreen << 2 << QString() << "'--help'" << 2;
    QTest::newRow("stray argument") << QStringList{"song.mp3"} << Offscreen << 2 << QString()
                                    << "quillory: unexpected argument 'song.mp3'" << 2;
    QTest::newRow("no display") << QStringList{} << NoDisplay << 1 << QString() << "DISPLAY (X11) or WAYLAND_DISPLAY" << 1;
    // Expects the same message and exit code as having no display variable at all.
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
    // The variables of the session running the test go first, so that only what is inserted below
    // decides which display the program finds.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    // Settings and playlist land in a temporary folder that vanishes with the test, so no row
    // depends on the user's own files or on another row.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path()); // the playlist kept between runs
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
        // The process is ended and awaited before the failure is reported, since QFAIL returns
        // from the function and the QProcess is destroyed then.
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end by itself");
    }
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // An empty expectation demands an empty stdout, because startsWith would accept any text for
    // it.
    if (out.isEmpty())
        QCOMPARE(stdOut, QString());
    else
        QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
    // Every text contains the empty string, so in the rows without an expected message it is the
    // line count of 0 below that does the checking.
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    QCOMPARE(stdErr.count(QLatin1Char('\n')), errLines);
    // Makes sure the help goes on past the usage line to the list of options.
    if (arguments.contains(QStringLiteral("--help")) && exitCode == 0)
        QVERIFY(stdOut.contains(QStringLiteral("-v, --version")));
}

// The test process itself has no need of a display; only the program it starts may look for one.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
