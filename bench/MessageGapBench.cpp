// quillory_gap_bench: how far apart the built quillory-player must send two messages for the
// client's TCP component (Winsock, as the window uses it) to take them as two arrivals, on
// loopback. For each gap after the acknowledgement, a run of "00"s on a list kept unchanged:
// how many transfers had their "END" joined to the list's last piece, and how long each took
// from "00" to "END" beside the time the list text alone took (the floor: no gap at all).
//
//   quillory_gap_bench [--files N] [--requests N] [--busy-us US] [--gaps 0,1,2,5,10,30]
//
// --busy-us is the work the client does on each arrival (the window writes a piece to its
// scratch file); a client that works longer on a piece needs a longer gap.
#include "BenchCommon.h"

#include "connection/Winsock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

struct Options
{
    int files = 100000;
    int requests = 100;
    int busyUs = 200;
    std::vector<int> gaps{0, 1, 2, 5, 10, 30};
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

bool runPlayer(QProcess &player, const QString &folder, int gapMs, quint16 *port)
{
    player.setProgram(QStringLiteral(QUILLORY_PLAYER_PATH));
    player.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--audio-sink"),
                         QStringLiteral("fakesink"), QStringLiteral("--mpd-listen"), QStringLiteral("none"),
                         QStringLiteral("--no-announce"), QStringLiteral("--message-gap-ms"), QString::number(gapMs),
                         folder});
    player.start();
    static const QRegularExpression listening(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)$"),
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

Run measure(const QString &folder, int gapMs, const Options &options)
{
    Run run;
    QProcess player;
    quint16 port = 0;
    if (!runPlayer(player, folder, gapMs, &port)) {
        std::fprintf(stderr, "the player did not start\n");
        return run;
    }
    Winsock socket;
    QElapsedTimer sinceAsked;
    bool collecting = false;
    double textEnd = 0; // when the last piece of list text came
    int answered = -1; // the first transfer warms up and is not counted
    QEventLoop loop;
    auto ask = [&] {
        sinceAsked.start();
        socket.SendData(QByteArray("00"));
    };
    QObject::connect(&socket, &Winsock::connected, &socket, ask);
    QObject::connect(&socket, &Winsock::error, &loop, [&](int, const QString &description) {
        std::fprintf(stderr, "error: %s\n", qPrintable(description));
        loop.quit();
    });
    QObject::connect(&socket, &Winsock::dataArrival, &socket, [&] {
        QByteArray arrival;
        socket.GetData(arrival);
        spin(options.busyUs);
        if (arrival.startsWith("START"))
            collecting = true;
        if (!collecting)
            return;
        const bool last = arrival.endsWith("END") && !(arrival.startsWith("START") && arrival.size() > 5);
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
        if (++answered >= options.requests)
            loop.quit();
        else
            ask();
    });
    socket.Connect(QStringLiteral("127.0.0.1"), QString::number(port));
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    loop.exec();
    player.kill();
    player.waitForFinished(2000);
    return run;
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
    Options options;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const std::string value = arguments.at(i + 1).toStdString();
        if (name == u"--files")
            options.files = std::max(1, std::atoi(value.c_str()));
        else if (name == u"--requests")
            options.requests = std::max(1, std::atoi(value.c_str()));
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
    std::printf("message gap on loopback: %d files, %d \"00\"s per gap on the kept list, %d us of work per arrival\n",
                options.files, options.requests, options.busyUs);
    std::printf("  %8s %10s %16s %16s %8s\n", "gap ms", "END joined", "\"00\" to END ms", "to text end ms", "ratio");
    for (const int gap : options.gaps) {
        Run run = measure(folder, gap, options);
        const double end = bench::median(run.endMs);
        const double text = bench::median(run.textMs);
        std::printf("  %8d %5d of %-4d %16.2f %16.2f %8.2f\n", gap, run.merged, run.transfers, end, text,
                    text > 0 ? end / text : 0.0);
    }
    return 0;
}
