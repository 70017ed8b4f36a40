// One Quillory per user and display, as the real program meets it in X servers of the test's own: what
// it finds in its runtime folder decides whether a start goes on or hands over to the one running.
#include "FakeRemote.h"
#include "ProgramHome.h"
#include "XServer.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void start_data();
    void start();
    void junkRequestIsDropped();
};

namespace {

enum class Before {
    Nothing,          // a first start
    StaleSocket,      // a socket file left by a run that crashed, nobody listening
    StaleLock,        // the lock file of an earlier run, held by nobody
    OtherDisplay,     // Quillory runs on another display
    SameDisplay,      // Quillory runs on this display
    SilentHolder,     // the lock is held, but nothing answers
    OpenRuntimeDir,   // the runtime folder can be entered by others: not used
};

// A home with its own runtime folder; a display is chosen for each start.
struct Home : ProgramHome
{
    QString runtime() const { return path(QStringLiteral("runtime")); }
    QString temp() const { return path(QStringLiteral("tmp")); }
    QProcessEnvironment environment(const QString &display) const
    {
        QProcessEnvironment env = ProgramHome::environment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
        return env;
    }
};

// A start, ended by the test whatever happens.
struct Program
{
    QProcess process;
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool start(const Home &home, const QString &display)
    {
        process.setProcessEnvironment(home.environment(display));
        process.start(QStringLiteral(QUILLORY_PROGRAM), QStringList());
        return process.waitForStarted();
    }
};

bool answers(const QString &socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    return socket.waitForConnected(1000);
}

// A Unix socket file that nobody listens on, as a run that crashed leaves it.
bool leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFileInfo(path).exists();
}

} // namespace

Q_DECLARE_METATYPE(Before)

void TestSingleInstance::start_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<int>("exitCode"); // -1: the start goes on and serves its display
    QTest::addColumn<QString>("err");  // found in stderr

    QTest::newRow("first start goes on") << Before::Nothing << -1 << QString();
    QTest::newRow("socket left by a crash is taken over") << Before::StaleSocket << -1 << QString();
    QTest::newRow("lock file of an earlier run is taken over") << Before::StaleLock << -1 << QString();
    QTest::newRow("one on another display is left alone") << Before::OtherDisplay << -1 << QString();
    QTest::newRow("one on this display is raised") << Before::SameDisplay << 0 << "already running on this display";
    QTest::newRow("a holder that does not answer") << Before::SilentHolder << 1 << "does not answer";
    QTest::newRow("runtime folder open to others is not used") << Before::OpenRuntimeDir << -1 << QString();
}

void TestSingleInstance::start()
{
    QFETCH(Before, before);
    QFETCH(int, exitCode);
    QFETCH(QString, err);

    if (!XServer::isInstalled())
        QSKIP("Xvfb is not installed");
    XServer x, other;
    QVERIFY(x.start());
    Home home;
    const QString display = x.display();
    QString folder = home.runtime();
    Program first;
    int heldLock = -1;
    const auto release = qScopeGuard([&] {
        if (heldLock >= 0)
            ::close(heldLock);
    });

    // Where the program keeps its socket is its own business; the test finds it by its name.
    const auto socketIn = [](const QString &dir) -> QString {
        const QStringList found = QDir(dir).entryList({QStringLiteral("quillory-*.socket")}, QDir::System | QDir::Files);
        return found.isEmpty() ? QString() : QDir(dir).filePath(found.constFirst());
    };

    switch (before) {
    case Before::Nothing:
        break;
    case Before::StaleSocket:
    case Before::StaleLock:
    case Before::SilentHolder: {
        // Learn the names from a run, then leave them as the case needs.
        Program earlier;
        QVERIFY(earlier.start(home, display));
        QVERIFY(FakeRemote::waitUntil([&] { return !socketIn(folder).isEmpty(); }, 10000));
        const QString socket = socketIn(folder);
        earlier.process.kill();
        earlier.process.waitForFinished();
        const QString lock = socket.chopped(int(qstrlen(".socket"))) + QStringLiteral(".lock");
        QVERIFY(QFile::exists(lock));
        QFile::remove(socket);
        if (before == Before::StaleSocket)
            QVERIFY(leaveStaleSocket(socket));
        if (before == Before::SilentHolder) {
            heldLock = ::open(QFile::encodeName(lock).constData(), O_RDWR);
            QVERIFY(heldLock >= 0 && ::flock(heldLock, LOCK_EX | LOCK_NB) == 0);
        }
        break;
    }
    case Before::OtherDisplay:
    case Before::SameDisplay:
        if (before == Before::OtherDisplay)
            QVERIFY(other.start());
        QVERIFY(first.start(home, before == Before::SameDisplay ? display : other.display()));
        QVERIFY(FakeRemote::waitUntil([&] { return !socketIn(folder).isEmpty(); }, 10000));
        break;
    case Before::OpenRuntimeDir:
        ::chmod(QFile::encodeName(home.runtime()).constData(), 0755);
        folder = QDir(home.temp()).filePath(QStringLiteral("quillory-%1").arg(::geteuid()));
        break;
    }
    const QStringList socketsBefore = QDir(folder).entryList(QDir::System | QDir::Files);

    Program second;
    QVERIFY(second.start(home, display));
    if (exitCode >= 0) {
        QVERIFY2(second.process.waitForFinished(10000), "the start did not end");
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), exitCode);
        const QByteArray stdErr = second.process.readAllStandardError();
        QVERIFY2(stdErr.contains(err.toUtf8()), stdErr.constData());
        QCOMPARE(stdErr.count('\n'), 1);
        // It made nothing: no socket, no lock, no file of the program's.
        QCOMPARE(QDir(folder).entryList(QDir::System | QDir::Files), socketsBefore);
        QVERIFY(!QFileInfo::exists(home.path(QStringLiteral("data"))));
        QVERIFY(!QFileInfo::exists(home.path(QStringLiteral("cache"))));
        if (before == Before::SameDisplay)
            QCOMPARE(first.process.state(), QProcess::Running);
        return;
    }
    // It goes on past the splash, and a later start can reach it.
    QVERIFY(FakeRemote::waitUntil([&] {
        const QString socket = socketIn(folder);
        return !socket.isEmpty() && answers(socket) && socketsBefore.size() <= QDir(folder).entryList(QDir::System | QDir::Files).size();
    }, 10000));
    FakeRemote::pause(2500);
    QCOMPARE(second.process.state(), QProcess::Running);
    if (before == Before::OtherDisplay)
        QCOMPARE(first.process.state(), QProcess::Running);
    const QByteArray stdErr = second.process.readAllStandardError();
    QVERIFY2(!stdErr.contains("this display") && !stdErr.contains("later start"), stdErr.constData());
}

// A start of this user that sends anything but the one request is cut off, and the next one is served.
void TestSingleInstance::junkRequestIsDropped()
{
    if (!XServer::isInstalled())
        QSKIP("Xvfb is not installed");
    XServer x;
    QVERIFY(x.start());
    Home home;
    Program first;
    QVERIFY(first.start(home, x.display()));
    QString socketPath;
    QVERIFY(FakeRemote::waitUntil([&] {
        const QStringList found = QDir(home.runtime()).entryList({QStringLiteral("quillory-*.socket")}, QDir::System);
        if (!found.isEmpty())
            socketPath = QDir(home.runtime()).filePath(found.constFirst());
        return !found.isEmpty();
    }, 10000));

    QLocalSocket junk;
    junk.connectToServer(socketPath);
    QVERIFY(junk.waitForConnected(2000));
    junk.write(QByteArray(200, 'x'));
    QVERIFY(junk.waitForBytesWritten(2000));
    QVERIFY(FakeRemote::waitUntil([&] { return junk.state() == QLocalSocket::UnconnectedState; }, 5000));
    QCOMPARE(junk.bytesAvailable(), 0);

    QLocalSocket later;
    later.connectToServer(socketPath);
    QVERIFY(later.waitForConnected(2000));
    later.write("raise\n");
    QVERIFY(FakeRemote::waitUntil([&] { return later.bytesAvailable() >= 7; }, 5000));
    QCOMPARE(later.readAll(), QByteArray("raised\n"));
    QCOMPARE(first.process.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
