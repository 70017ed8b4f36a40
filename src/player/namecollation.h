#pragma once

#include "nameblock.h"

#include <QByteArrayView>
#include <QCollator>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The order of the list: natural (numbers by value, "Track 2" before "Track 10") and
// case-insensitive, as QCollator in numeric mode has it for the user's language (English when
// the locale is C); names the collation finds equal go in byte order, so the order is total.
//
// QCollator (ICU) needs a few microseconds a name, seconds for a large library. For ASCII, the
// collation gives each character one weight (or none, for the ignored control characters) and
// compares runs of digits by value, so a name turns into a byte string whose plain byte order is
// the collation's: each character's rank, and for a run of digits the digits' rank, the count of
// significant digits and the digits. The ranks are read from the collator itself at start, and
// the quick path is only used when it agrees with the collator on every string of one and two
// characters (a language whose letters combine, like "ch" in Czech, fails that and gets the
// collator for every name).
// How many threads a large sort uses.
unsigned sortThreads();

class NameCollation
{
public:
    static const NameCollation &instance();

    // A collator of the list's order, made anew: one per thread, since a QCollator is not safe
    // to share between threads.
    static QCollator makeCollator();

    // The ordering key of a name when the quick path covers it (ASCII, numbers of sane length).
    bool appendQuickKey(QByteArrayView name, std::string &key) const { return m_quick && appendKey(name, key); }
    // The collator's verdict.
    static int compare(const QCollator &collator, QByteArrayView a, QByteArrayView b);

    // True when `a` goes before `b` in the list.
    bool lessThan(QByteArrayView a, QByteArrayView b) const;

    // The indexes of the block's names in list order. Keys are made in a few threads at once,
    // each with a collator of its own, as every thread that compares has (for a large block: a
    // share of 50,000 names at least each).
    std::vector<quint32> orderOf(const NameBlock &names, unsigned threads = sortThreads()) const;

private:
    static constexpr qsizetype maxQuickDigits = 200;

    NameCollation();
    bool learnRanks();
    bool quickPathAgrees() const;
    bool appendKey(QByteArrayView name, std::string &key) const;

    QCollator m_collator;
    std::array<unsigned char, 0x80> m_rank{};
    unsigned char m_digitRank = 0;
    bool m_quick = false;
};

// Runs the jobs at once, the first on the calling thread, and returns when all are done.
void runSideBySide(std::vector<std::function<void()>> jobs);

// Sorts in a few threads at once for large inputs: each sorts a share, then the shares are merged.
template<typename T, typename Less>
void sortInParallel(std::vector<T> &items, Less less, unsigned threads = sortThreads())
{
    constexpr size_t smallest = 50000;
    threads = std::max(1u, std::min(threads, unsigned(items.size() / smallest)));
    if (threads <= 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<size_t> bounds;
    for (unsigned i = 0; i <= threads; ++i)
        bounds.push_back(items.size() * i / threads);
    std::vector<std::function<void()>> jobs;
    for (unsigned i = 0; i < threads; ++i)
        jobs.push_back([&, i] { std::sort(items.begin() + qsizetype(bounds[i]), items.begin() + qsizetype(bounds[i + 1]), less); });
    runSideBySide(std::move(jobs));
    std::vector<T> scratch(items.size());
    std::vector<T> *from = &items;
    std::vector<T> *to = &scratch;
    for (size_t width = 1; width < threads; width *= 2) {
        jobs.clear();
        for (size_t i = 0; i < threads; i += 2 * width) {
            const size_t first = bounds[i];
            const size_t middle = bounds[std::min<size_t>(i + width, threads)];
            const size_t last = bounds[std::min<size_t>(i + 2 * width, threads)];
            jobs.push_back([=] {
                std::merge(from->begin() + qsizetype(first), from->begin() + qsizetype(middle),
                           from->begin() + qsizetype(middle), from->begin() + qsizetype(last),
                           to->begin() + qsizetype(first), less);
            });
        }
        runSideBySide(std::move(jobs));
        std::swap(from, to);
    }
    if (from != &items)
        items.swap(scratch);
}
