// quillory_sort_bench: the player's list order for names beyond ASCII beside an ICU floor in the
// same run: one QCollator (ICU) sort key per name, made one after another, and a plain sort of
// the keys. Also the ASCII names' quick path beside the same floor.
//
//   quillory_sort_bench [--sizes 200000,1000000] [--runs N]
#include "BenchCommon.h"

#include "namecollation.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <random>

namespace {

// Names as a music folder spells them, shuffled: a UTF-8 artist and title, or plain ASCII.
NameBlock makeNames(int count, bool utf8)
{
    std::vector<std::string> names;
    names.reserve(size_t(count));
    char name[160];
    for (int i = 0; i < count; ++i) {
        if (utf8)
            std::snprintf(name, sizeof name, "\u00c9tienne %d/Caf\u00e9 \u00dcn\u00efc\u00f6d\u00e9 %d/%02d \u2013 \u65e5\u672c %d.ogg",
                          i % 997, i / 1000, i % 100, i);
        else
            std::snprintf(name, sizeof name, "Artist %d/Album %d/%02d - Track of the album %d.ogg", i % 997, i / 1000,
                          i % 100, i);
        names.emplace_back(name);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(21));
    NameBlock block;
    for (const std::string &n : names)
        block.add(QByteArrayView(n.data(), qsizetype(n.size())));
    return block;
}

double icuFloorMs(const NameBlock &names)
{
    QElapsedTimer clock;
    clock.start();
    QCollator collator(QLocale(QLocale::English));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        keys.push_back(collator.sortKey(QFile::decodeName(names.at(i).toByteArray())));
    std::vector<quint32> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return keys[a].compare(keys[b]) < 0; });
    return double(clock.nsecsElapsed()) / 1e6;
}

double oursMs(const NameBlock &names)
{
    QElapsedTimer clock;
    clock.start();
    const std::vector<quint32> order = NameCollation::instance().orderOf(names);
    return order.size() == names.size() ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes{200000, 1000000};
    int runs = 3;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == u"--sizes")
            sizes = bench::parseCounts(arguments.at(i + 1).toStdString());
        else if (arguments.at(i) == u"--runs")
            runs = std::max(1, arguments.at(i + 1).toInt());
    }
    NameCollation::instance(); // learnt once, as the player does at its first read
    std::printf("list order beside an ICU floor (one sort key per name in turn, then a sort); medians of %d runs\n",
                runs);
    for (const int size : sizes) {
        for (const bool utf8 : {true, false}) {
            const NameBlock names = makeNames(size, utf8);
            std::vector<double> floor;
            std::vector<double> ours;
            for (int run = 0; run < runs; ++run) {
                floor.push_back(icuFloorMs(names));
                ours.push_back(oursMs(names));
            }
            const double f = bench::median(floor);
            const double o = bench::median(ours);
            std::printf("  %8d %-6s names: ICU floor %8.1f ms   player %8.1f ms   %.2f x the floor\n", size,
                        utf8 ? "UTF-8" : "ASCII", f, o, o / f);
        }
    }
    return 0;
}
