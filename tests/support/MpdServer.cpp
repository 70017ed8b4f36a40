/*
 * Generates tagged tone files with gst-launch-1.0, writes a config into the temporary folder, runs
 * mpd on it and questions it through short-lived mpc processes. The constructor keeps a fixed
 * order, tones before the daemon and the daemon before the database update, and leaves the text of
 * a failure in m_error. start() and stop() share m_process and m_port, so a port that worked
 * survives a restart. Songs played come from the daemon's log file, the position from mpc's status
 * text.
 */
#include "MpdServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// A port the system had free a moment ago.
quint16 freePort()
{
    // The probe gives the port up on return, so another process may take it before mpd binds it;
    // the constructor's retries cover that. 0 means that listening failed.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString quoted(const QString &value)
{
    QString v = value;
    // Backslashes go first, or those added before the quotes would be doubled as well: a"b becomes
    // "a\"b".
    v.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + v + u'"';
}

} // namespace

MpdServer::MpdServer(const QList<Track> &tracks, const QByteArray &extraConfig, const QString &mpcPassword)
    : m_extra(extraConfig), m_mpcPassword(mpcPassword)
{
    m_dir.setAutoRemove(true);
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("music"));
    for (const Track &t : tracks) {
        const QString path = QDir(musicDir()).filePath(t.file);
        QDir().mkpath(QFileInfo(path).path());
        const QString problem = makeTone(path, t.seconds, t.title, t.artist, t.album);
        if (!problem.isEmpty()) {
            m_error = problem;
            return;
        }
    }
    // Up to five tries. Setting the port to 0 after a failure makes the next start() pick another
    // one, and after the last failure it keeps isRunning() false.
    for (int attempt = 0; attempt < 5 && !start(); ++attempt)
        m_port = 0;
    if (!isRunning())
        return;
    bool ok = false;
    // Waits for the scan to end, so the tracks are in the database before a test adds them.
    mpc({QStringLiteral("update"), QStringLiteral("--wait")}, &ok);
    if (!ok)
        m_error = QStringLiteral("mpc update failed");
}

MpdServer::~MpdServer()
{
    stop();
}

bool MpdServer::start()
{
    // A port already chosen is used again, which is how a daemon comes back at the same address
    // after stop().
    if (m_port == 0)
        m_port = freePort();
    const QString dir = m_dir.path();
    QByteArray config;
    config += "music_directory " + quoted(musicDir()).toUtf8() + "\n";
    config += "db_file " + quoted(dir + "/db").toUtf8() + "\n";
    config += "log_file " + quoted(dir + "/log").toUtf8() + "\n";
    config += "log_level \"verbose\"\n";
    config += "bind_to_address \"127.0.0.1\"\n";
    config += "port \"" + QByteArray::number(m_port) + "\"\n";
    config += "zeroconf_enabled \"no\"\n";
    config += "audio_output {\n  type \"null\"\n  name \"null\"\n  mixer_type \"software\"\n}\n";
    config += m_extra;
    QFile file(dir + "/mpd.conf");
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        m_error = QStringLiteral("cannot write the config");
        return false;
    }
    // Flushes the buffered config to disk before mpd reads it.
    file.close();
    m_process.setProgram(QStringLiteral("mpd"));
    // The log goes to its file (log() reads it), not to the test's output.
    m_process.setArguments({QStringLiteral("--no-daemon"), file.fileName()});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("mpd did not start: ") + m_process.errorString();
        return false;
    }
    // Up once it greets.
    const QDeadlineTimer deadline(10000);
    // Ends early if the process exits, for example because the port was taken. Each round uses a
    // new socket, since a refused connection is expected while mpd is still starting.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(500) && probe.waitForReadyRead(1000) && probe.readLine().startsWith("OK MPD "))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("mpd did not greet on port %1").arg(m_port);
    // A daemon that runs but stays silent must not linger, as the next start() uses the same
    // QProcess.
    stop();
    return false;
}

void MpdServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QByteArray MpdServer::mpc(const QStringList &arguments, bool *ok) const
{
    QProcess p;
    const QString host = m_mpcPassword.isEmpty() ? QStringLiteral("127.0.0.1") : m_mpcPassword + QStringLiteral("@127.0.0.1");
    p.start(QStringLiteral("mpc"), QStringList{QStringLiteral("-h"), host, QStringLiteral("-p"), portText()} + arguments);
    const bool finished = p.waitForFinished(10000);
    // A timeout or an mpc that could not be started also gives false, because waitForFinished()
    // fails for both.
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    QByteArray out = p.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

QByteArray MpdServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList MpdServer::playedSince(qsizetype from) const
{
    static const QRegularExpression played(QStringLiteral(" : player: played \"(.*)\"$"),
                                           QRegularExpression::MultilineOption);
    QStringList songs;
    // The cut is made before decoding because `from` counts bytes; in decoded text, titles outside
    // ASCII would shift the position.
    const QString text = QString::fromUtf8(log().mid(from));
    for (auto it = played.globalMatch(text); it.hasNext();)
        songs << it.next().captured(1);
    return songs;
}

double MpdServer::elapsed() const
{
    // The status line: "[playing] #1/3   0:07/0:30 (23%)".
    bool ok = false;
    const QString out = QString::fromUtf8(mpc({}, &ok));
    static const QRegularExpression line(QStringLiteral("^\\[(playing|paused)\\] +#\\S+ +(\\d+):(\\d+)/"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(out);
    // A stopped player prints no such line, so it gives -1, as does a failed mpc. A position of
    // 1:05 gives 1 * 60 + 5 = 65.
    if (!ok || !m.hasMatch())
        return -1;
    return m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

QString MpdServer::makeTone(const QString &path, int seconds, const QString &title, const QString &artist,
                            const QString &album)
{
    QStringList tags;
    const auto tag = [&tags](const char *name, const QString &value) {
        // The inner quotes are escaped because the joined list is itself put in quotes, as
        // tags="title=\"A\",artist=\"B\"".
        if (!value.isEmpty())
            tags << QString::fromLatin1(name) + QStringLiteral("=\\\"") + value + QStringLiteral("\\\"");
    };
    tag("title", title);
    tag("artist", artist);
    tag("album", album);
    // 4410 samples at 44100 a second last a tenth of a second, hence ten buffers a second: 30
    // seconds take 300.
    QStringList pipeline{QStringLiteral("-q"), QStringLiteral("audiotestsrc"),
                         QStringLiteral("num-buffers=%1").arg(seconds * 10), QStringLiteral("samplesperbuffer=4410"),
                         QStringLiteral("!"), QStringLiteral("audio/x-raw,rate=44100,channels=1"), QStringLiteral("!")};
    if (!tags.isEmpty())
        pipeline << QStringLiteral("taginject") << QStringLiteral("tags=\"%1\"").arg(tags.join(u',')) << QStringLiteral("!");
    pipeline << QStringLiteral("audioconvert") << QStringLiteral("!") << QStringLiteral("vorbisenc") << QStringLiteral("!")
             << QStringLiteral("oggmux") << QStringLiteral("!") << QStringLiteral("filesink")
             << QStringLiteral("location=") + path;
    QProcess p;
    p.start(QStringLiteral("gst-launch-1.0"), pipeline);
    // An empty or missing file counts as a failure even when the exit code is 0.
    if (!p.waitForFinished(30000) || p.exitCode() != 0 || !QFileInfo(path).size())
        return QStringLiteral("gst-launch-1.0 could not make %1: %2").arg(path, QString::fromLocal8Bit(p.readAllStandardError()));
    return {};
}
