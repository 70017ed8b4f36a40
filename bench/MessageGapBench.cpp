// quillory_gap_bench: how far apart the built quillory-player must send two messages for the
// client's TCP component (Winsock, as the window uses it) to take them as two arrivals. For each
// gap after the acknowledgement, a run of "00"s on a list kept unchanged: how many transfers had
// their "END" joined to the list's last piece, and how long each took from "00" to "END" beside
// the time the list text alone took (the floor: no gap at all), and beside a list the player had
// to read again (every folder changed) with its own gap.
//
//   quillory_gap_bench [--files N] [--requests N] [--reads N] [--busy-us US] [--gaps 0,1,2,5,10,30]
//                      [--pairs N] [--answer-after-ms MS] [--netns NAME --address ADDRESS]
//
// --busy-us is the work the client does on each arrival (the window writes a piece to its
// scratch file); a client that works longer on a piece needs a longer gap. --netns runs the
// player in that network namespace (through ip netns exec), listening on ADDRESS, which the
// client here reaches over whatever link joins the two (a veth pair with netem delay: a LAN).
// --pairs is how many titles with a track end right behind them (short tracks played in turn)
// are sent per gap: how many came in one arrival, and how long the end came after its title.
// --answer-after-ms answers each end that much later (the next file then starts anew): after a
// pause longer than its retransmission time a receiver acknowledges at once, where in a quick
// exchange it holds its acknowledgement back (up to 40 ms on Linux), so the two show either case.
#include "BenchCommon.h"

#include "connection/Winsock.h"
#include "librarycache.h"
#include "tonefile.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Options
{
    int files = 100000;
    int requests = 100;
    int reads = 3;
    int pairs = 100;
    int answerAfterMs = 0;
    int busyUs = 200;
    std::vector<int> gaps{0, 1, 2, 5, 10, 30};
    QString netns;
    QString address = QStringLiteral("127.0.0.1");
};

struct Run
{
    int merged = 0;     // transfers whose "END" came joined to list text
    int transfers = 0;
    std::vector<double> endMs;  // "00" to "END"
    std::vector<double> textMs; // "00" to the list text's last byte
};

void spin(int microseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < qint64(microseconds) * 1000) {
    }
}

// Starts the player on the folder; a negative gap leaves the player its own.
bool runPlayer(QProcess &player, const QString &folder, int gapMs, const Options &options, quint16 *port,
               const QString &sink = QStringLiteral("fakesink"))
{
    QStringList arguments{QStringLiteral("--listen"), options.address + QStringLiteral(":0"), QStringLiteral("--audio-sink"),
                          sink, QStringLiteral("--mpd-listen"), QStringLiteral("none"),
                          QStringLiteral("--no-announce")};
    if (gapMs >= 0)
        arguments << QStringLiteral("--message-gap-ms") << QString::number(gapMs);
    arguments << folder;
    if (options.netns.isEmpty()) {
        player.setProgram(QStringLiteral(QUILLORY_PLAYER_PATH));
    } else {
        player.setProgram(QStringLiteral("ip"));
        arguments = QStringList{QStringLiteral("netns"), QStringLiteral("exec"), options.netns,
                                QStringLiteral(QUILLORY_PLAYER_PATH)}
                    + arguments;
    }
    player.setArguments(arguments);
    player.start();
    const QRegularExpression listening(QStringLiteral("^listening %1:(\\d+)$").arg(QRegularExpression::escape(options.address)),
                                       QRegularExpression::MultilineOption);
    QByteArray log;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && player.waitForReadyRead(1000)) {
        log += player.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
        if (match.hasMatch()) {
            *port = match.captured(1).toUShort();
            return true;
        }
    }
    return false;
}

// The player on a folder and the window's TCP component for it; run() connects and turns the
// event loop until a handler quits it (or five minutes pass), then ends the player.
struct Session
{
    QProcess player;
    quint16 port = 0;
    Winsock socket;
    QEventLoop loop;

    bool start(const QString &folder, int gapMs, const Options &options, const QString &sink = QStringLiteral("fakesink"))
    {
        if (!runPlayer(player, folder, gapMs, options, &port, sink)) {
            std::fprintf(stderr, "the player did not start\n");
            return false;
        }
        QObject::connect(&socket, &Winsock::error, &loop, [this](int, const QString &description) {
            std::fprintf(stderr, "error: %s\n", qPrintable(description));
            loop.quit();
        });
        return true;
    }
    void run(const Options &options)
    {
        socket.Connect(options.address, QString::number(port));
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        loop.exec();
        player.kill();
        player.waitForFinished(2000);
    }
};

// Gives every folder a new modification time and waits out the player's caution for folders
// changed just now, so that the next "00" reads the whole tree again, once.
void changeEveryFolder(const QString &folder)
{
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QList<QString> folders{folder};
    while (it.hasNext())
        folders.append(it.next());
    for (const QString &path : std::as_const(folders))
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
    QThread::msleep(LibraryCache::unsettledNs / 1'000'000 + 200); // past the player's caution for just-changed folders
}

// A "00" comes this long after the last "END", as a refresh does (not while the player still keeps
// the gap after it), so that the time is the list's own.
constexpr int askAfterMs = 100;

// `requests` "00"s after the first, on the kept list, or each after every folder changed when `reading`.
Run measure(const QString &folder, int gapMs, const Options &options, int requests, bool reading)
{
    Run run;
    Session session;
    if (!session.start(folder, gapMs, options))
        return run;
    Winsock &socket = session.socket;
    QEventLoop &loop = session.loop;
    QElapsedTimer sinceAsked;
    bool collecting = false;
    double textEnd = 0; // when the last piece of list text came
    int answered = -1; // the first transfer warms up and is not counted
    auto ask = [&] {
        if (reading && answered >= 0)
            changeEveryFolder(folder);
        sinceAsked.start();
        socket.SendData(QByteArray("00"));
    };
    QObject::connect(&socket, &Winsock::connected, &socket, ask);
    QObject::connect(&socket, &Winsock::dataArrival, &socket, [&] {
        QByteArray arrival;
        socket.GetData(arrival);
        spin(options.busyUs);
        if (arrival.startsWith("START"))
            collecting = true;
        if (!collecting)
            return;
        // A whole transfer in one arrival is joined too: the window would take it as a first piece
        // only and wait for an end that never comes; here it ends the transfer, to go on.
        const bool last = arrival.endsWith("END") && arrival != "START";
        const double now = double(sinceAsked.nsecsElapsed()) / 1e6;
        if (!last) {
            textEnd = now;
            return;
        }
        collecting = false;
        if (answered >= 0) {
            ++run.transfers;
            if (arrival != "END") {
                ++run.merged;
                textEnd = now;
            }
            run.endMs.push_back(now);
            run.textMs.push_back(textEnd);
        }
        if (++answered >= requests)
            loop.quit();
        else
            QTimer::singleShot(askAfterMs, &socket, ask); // as a refresh comes: after the last gap
    });
    session.run(options);
    return run;
}

struct Pairs
{
    int pairs = 0;  // titles with a track end right behind them
    int merged = 0; // arrivals that held more than one message
    std::vector<double> behindMs; // from a title's arrival to its end's
};

// Short tracks, each end answered at once with the next: a track read to its end before it is
// heard is told as ended right after its title, the two messages back to back.
Pairs measurePairs(const QString &folder, const QStringList &names, int gapMs, const Options &options)
{
    Pairs result;
    Session session;
    if (!session.start(folder, gapMs, options, QStringLiteral("fakesink sync=true")))
        return result;
    Winsock &socket = session.socket;
    QEventLoop &loop = session.loop;
    int next = 0;
    QElapsedTimer sinceTitle;
    auto playNext = [&] { socket.SendData("01" + QFile::encodeName(names.at(next++ % names.size()))); };
    QObject::connect(&socket, &Winsock::connected, &socket, playNext);
    QObject::connect(&socket, &Winsock::dataArrival, &socket, [&] {
        QByteArray arrival;
        socket.GetData(arrival);
        spin(options.busyUs);
        if (arrival.indexOf("CODE_1", 1) > 0)
            ++result.merged; // the window would lose the end; answered all the same, to go on
        if (arrival.startsWith("CODE_11"))
            sinceTitle.start();
        if (!arrival.endsWith("CODE_12"))
            return;
        if (arrival == "CODE_12" && sinceTitle.isValid()) {
            result.behindMs.push_back(double(sinceTitle.nsecsElapsed()) / 1e6);
            ++result.pairs;
        }
        sinceTitle.invalidate();
        if (next > options.pairs)
            loop.quit();
        else if (options.answerAfterMs > 0)
            QTimer::singleShot(options.answerAfterMs, &socket, playNext);
        else
            playNext();
    });
    session.run(options);
    return result;
}

bool makeTones(const QString &folder, QStringList *names)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const char *name : {"one.wav", "two.wav"}) {
        if (!encodeTone(folder + u'/' + QLatin1String(name), "wavenc", 1).isEmpty())
            return false;
        names->append(QLatin1String(name));
    }
    return true;
}

bool makeFolder(const QString &folder, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString sub = QStringLiteral("%1/Album %2").arg(folder).arg(i / 100, 5, 10, QChar(u'0'));
        if (i % 100 == 0 && !QDir().mkpath(sub))
            return false;
        QFile file(QStringLiteral("%1/%2 - The name of a song.ogg").arg(sub).arg(i % 100, 2, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    Options options;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const std::string value = arguments.at(i + 1).toStdString();
        if (name == u"--files")
            options.files = std::max(1, std::atoi(value.c_str()));
        else if (name == u"--requests")
            options.requests = std::max(1, std::atoi(value.c_str()));
        else if (name == u"--pairs")
            options.pairs = std::max(0, std::atoi(value.c_str()));
        else if (name == u"--answer-after-ms")
            options.answerAfterMs = std::max(0, std::atoi(value.c_str()));
        else if (name == u"--reads")
            options.reads = std::max(1, std::atoi(value.c_str()));
        else if (name == u"--netns")
            options.netns = arguments.at(i + 1);
        else if (name == u"--address")
            options.address = arguments.at(i + 1);
        else if (name == u"--busy-us")
            options.busyUs = std::max(0, std::atoi(value.c_str()));
        else if (name == u"--gaps")
            options.gaps = bench::parseCounts(value);
    }
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("media"));
    if (!scratch.isValid() || !makeFolder(folder, options.files)) {
        std::fprintf(stderr, "could not make the folder\n");
        return 1;
    }
    std::printf("message gap %s: %d files, %d \"00\"s per gap on the kept list, %d us of work per arrival\n",
                options.netns.isEmpty() ? "on loopback" : qPrintable(QStringLiteral("to %1 in %2").arg(options.address, options.netns)),
                options.files, options.requests, options.busyUs);
    const Run reading = measure(folder, -1, options, options.reads, true);
    const double read = bench::median(reading.endMs);
    std::printf("  a list read again (every folder changed), the player's own gap: \"00\" to END %.2f ms (median of %d)\n",
                read, reading.transfers);
    std::printf("  %8s %10s %16s %16s %8s %10s\n", "gap ms", "END joined", "\"00\" to END ms", "to text end ms", "ratio",
                "to a read");
    for (const int gap : options.gaps) {
        Run run = measure(folder, gap, options, options.requests, false);
        const double end = bench::median(run.endMs);
        const double text = bench::median(run.textMs);
        std::printf("  %8d %5d of %-4d %16.2f %16.2f %8.2f %9.3fx\n", gap, run.merged, run.transfers, end, text,
                    text > 0 ? end / text : 0.0, read > 0 ? end / read : 0.0);
    }
    QStringList tones;
    const QString toneFolder = scratch.filePath(QStringLiteral("tones"));
    if (options.pairs > 0 && makeTones(toneFolder, &tones)) {
        std::printf("  title and track end back to back (0.1 s tracks, each end answered %s), %d per gap:\n",
                    options.answerAfterMs > 0 ? qPrintable(QStringLiteral("after %1 ms").arg(options.answerAfterMs))
                                              : "at once",
                    options.pairs);
        std::printf("  %8s %14s %18s %18s\n", "gap ms", "arrivals of 2+", "end behind ms", "max behind ms");
        for (const int gap : options.gaps) {
            const Pairs pairs = measurePairs(toneFolder, tones, gap, options);
            const double worst = pairs.behindMs.empty() ? 0 : *std::max_element(pairs.behindMs.begin(), pairs.behindMs.end());
            std::printf("  %8d %6d of %-5d %18.2f %18.2f\n", gap, pairs.merged, pairs.pairs + pairs.merged,
                        bench::median(pairs.behindMs), worst);
        }
    }
    std::printf("  goal: the kept list whole in <= 0.1x a read one at the player's own gap (run with --gaps "
                "set to it)\n");
    return 0;
}
