// quillory_flood_bench: the built player under floods of valid commands from one client, at the
// sizes a hostile host on the LAN sends, with a second client that asks for its list and a title
// while the flood is read.
//
//   quillory_flood_bench [--runs N]
//
// For each flood it prints, as medians over the runs: the processor time the player spent on it,
// the second client's list and title times, the log the flood left (as a share of what was sent),
// and the player's memory after it beside before.
#include "BenchCommon.h"
#include "playerharness.h"
#include "tonefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <cstdio>
#include <vector>

namespace {

struct Flood
{
    const char *name;
    QByteArray piece; // sent `pieces` times, each as a write of its own
    int pieces;
};

struct Figures
{
    double cpuSeconds = 0;
    double listMs = 0;
    double titleMs = 0;
    double logPercent = 0;
    double memoryGrowthMiB = 0;
};

Figures runOnce(const QString &media, const Flood &flood)
{
    Figures figures;
    PlayerProcess player;
    if (!player.start(media))
        return figures;
    // What a first play and a first failure load (decoders, every type finder) is no flood's doing.
    (void)probe(player.port(), {}, "tone.ogg", "Tone");
    RawClient flooder;
    flooder.connectTo(player.port());
    flooder.send("01broken.ogg");
    player.waitForLineStartingWith(QStringLiteral("error broken.ogg"));
    QTest::qWait(500);
    const qint64 memoryBefore = player.residentKiB();
    const double cpuBefore = player.cpuSeconds();
    const qint64 logBefore = player.logBytes();
    for (int i = 0; i < flood.pieces; ++i)
        flooder.post(flood.piece);
    const ProbeTimes times = probe(player.port(), {}, "other.ogg", "Other");
    (void)QTest::qWaitFor([&] { return !flooder.isConnected() || flooder.unsentBytes() == 0; }, 60000);
    QTest::qWait(1500); // the last counts, and what the flood left running
    figures.cpuSeconds = player.cpuSeconds() - cpuBefore;
    figures.listMs = double(times.listMs);
    figures.titleMs = double(times.titleMs);
    const qint64 sent = qint64(flood.piece.size()) * flood.pieces;
    figures.logPercent = 100.0 * double(player.logBytes() - logBefore) / double(sent);
    figures.memoryGrowthMiB = double(player.residentKiB() - memoryBefore) / 1024.0;
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    gst_init(&argc, &argv);
    int runs = 3;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"--runs")
            runs = qMax(1, arguments.at(i + 1).toInt());
    }

    QTemporaryDir scratch;
    const QString media = scratch.filePath(QStringLiteral("media"));
    QDir().mkpath(media);
    for (const auto &[name, title] : {std::pair{"tone.ogg", "Tone"}, std::pair{"other.ogg", "Other"}}) {
        const QByteArray error = encodeTone(media + u'/' + QLatin1String(name), "vorbisenc ! oggmux", 50, title);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "cannot make %s: %s\n", name, error.constData());
            return 1;
        }
    }
    QFile broken(media + QStringLiteral("/broken.ogg"));
    if (!broken.open(QIODevice::WriteOnly) || broken.write(QByteArray(4096, 'x')) != 4096)
        return 1;
    broken.close();

    const std::vector<Flood> floods{
        {"64 KB read of \"01\"s", QByteArray("01tone.ogg").repeated(6554), 1},
        {"16 MiB of \"05\"", QByteArray("05").repeated(32768), 256},
        {"\"01\" with 64 KB of control bytes, x64", "01" + QByteArray(65534, '\x01'), 64},
        {"40,000 plays of a broken file", QByteArray("01broken.ogg").repeated(40000), 1},
    };
    std::printf("%-40s %10s %10s %10s %10s %12s\n", "flood (median of runs)", "CPU s", "list ms", "title ms",
                "log % sent", "memory +MiB");
    for (const Flood &flood : floods) {
        std::vector<double> cpu, list, title, log, memory;
        for (int run = 0; run < runs; ++run) {
            const Figures figures = runOnce(media, flood);
            cpu.push_back(figures.cpuSeconds);
            list.push_back(figures.listMs);
            title.push_back(figures.titleMs);
            log.push_back(figures.logPercent);
            memory.push_back(figures.memoryGrowthMiB);
        }
        std::printf("%-40s %10.2f %10.0f %10.0f %10.4f %12.1f\n", flood.name, bench::median(cpu), bench::median(list), bench::median(title),
                    bench::median(log), bench::median(memory));
    }
    return 0;
}
