#include "namecollation.h"

#include <QCollatorSortKey>
#include <QtEndian>
#include <QFile>
#include <QLocale>

#include <cstring>
#include <optional>
#include <utility>

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

int compareBytes(QByteArrayView a, QByteArrayView b)
{
    return bytesLess(a, b) ? -1 : (a == b ? 0 : 1);
}

QLocale collationLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

// QCollator is not safe to share between threads: each thread that sorts has one of its own.
const QCollator &threadCollator()
{
    static thread_local const QCollator collator = NameCollation::makeCollator();
    return collator;
}

} // namespace

const NameCollation &NameCollation::instance()
{
    static const NameCollation collation;
    return collation;
}

QCollator NameCollation::makeCollator()
{
    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

int NameCollation::compare(const QCollator &collator, QByteArrayView a, QByteArrayView b)
{
    return collator.compare(QFile::decodeName(a.toByteArray()), QFile::decodeName(b.toByteArray()));
}

NameCollation::NameCollation()
    : m_collator(makeCollator())
{
    m_quick = learnRanks() && quickPathAgrees();
}

// Ranks the ASCII characters (the digits as one) as the collator orders them on their own.
bool NameCollation::learnRanks()
{
    std::vector<char> characters;
    for (int c = 1; c < 0x80; ++c) {
        if (!isAsciiDigit(char(c)) || c == '0')
            characters.push_back(char(c));
    }
    auto text = [](char c) { return QString(QLatin1Char(c)); };
    std::stable_sort(characters.begin(), characters.end(),
                     [&](char a, char b) { return m_collator.compare(text(a), text(b)) < 0; });
    const QString probe = QStringLiteral("a");
    int rank = 0;
    std::optional<char> previous;
    for (const char c : characters) {
        if (m_collator.compare(probe + text(c), probe) == 0)
            continue; // ignored by the collation: no weight at all
        if (!previous || m_collator.compare(text(*previous), text(c)) != 0)
            ++rank;
        previous = c;
        m_rank[static_cast<unsigned char>(c)] = static_cast<unsigned char>(rank);
    }
    m_digitRank = m_rank[static_cast<unsigned char>('0')];
    for (char digit = '1'; digit <= '9'; ++digit)
        m_rank[static_cast<unsigned char>(digit)] = m_digitRank;
    return m_digitRank != 0;
}

bool NameCollation::quickPathAgrees() const
{
    struct Probe
    {
        std::string name;
        std::string key;
    };
    std::vector<Probe> probes;
    probes.reserve(127 + 127 * 127);
    auto add = [&](std::string name) {
        Probe probe{std::move(name), {}};
        appendKey(QByteArrayView(probe.name.data(), qsizetype(probe.name.size())), probe.key);
        probes.push_back(std::move(probe));
    };
    for (int a = 1; a < 0x80; ++a) {
        add(std::string(1, char(a)));
        for (int b = 1; b < 0x80; ++b)
            add(std::string{char(a), char(b)});
    }
    std::sort(probes.begin(), probes.end(), [](const Probe &a, const Probe &b) { return a.key < b.key; });
    for (size_t i = 1; i < probes.size(); ++i) {
        const int quick = probes[i - 1].key == probes[i].key ? 0 : -1;
        const int collated = m_collator.compare(QString::fromLatin1(probes[i - 1].name),
                                                QString::fromLatin1(probes[i].name));
        if (quick != std::clamp(collated, -1, 1))
            return false;
    }
    return true;
}

bool NameCollation::appendKey(QByteArrayView name, std::string &key) const
{
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size;) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80)
            return false;
        if (!isAsciiDigit(char(c))) {
            if (m_rank[c])
                key += char(m_rank[c]);
            ++i;
            continue;
        }
        while (i < size && name[i] == '0')
            ++i;
        const qsizetype first = i;
        while (i < size && isAsciiDigit(name[i]))
            ++i;
        if (i - first > maxQuickDigits) // the collator splits very long numbers its own way
            return false;
        key += char(m_digitRank);
        key += char(i - first);
        key.append(name.data() + first, size_t(i - first));
    }
    return true;
}

bool NameCollation::lessThan(QByteArrayView a, QByteArrayView b) const
{
    std::string keyA;
    std::string keyB;
    int collated = 0;
    if (appendQuickKey(a, keyA) && appendQuickKey(b, keyB))
        collated = keyA.compare(keyB);
    else
        collated = compare(threadCollator(), a, b);
    return collated != 0 ? collated < 0 : compareBytes(a, b) < 0;
}

unsigned sortThreads()
{
    return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
}

void runSideBySide(std::vector<std::function<void()>> jobs)
{
    std::vector<std::thread> workers;
    for (size_t i = 1; i < jobs.size(); ++i)
        workers.emplace_back(jobs[i]);
    if (!jobs.empty())
        jobs[0]();
    for (std::thread &worker : workers)
        worker.join();
}

namespace {

// A name in a sort by keys: sixteen bytes of its key from the depth being sorted on, zeros past
// the key's end, so that most comparisons are two numbers. Names alike that far are sorted by the
// next sixteen bytes, made anew from the name: no key is kept whole, so a sort of a million names
// holds 24 bytes for each, not its key.
struct KeyedName
{
    quint64 head[2];
    quint32 index;
    quint32 keyLength;
};

constexpr quint32 headBytes = 16;

void setHead(KeyedName &name, const std::string &key, quint32 depth)
{
    unsigned char bytes[headBytes] = {};
    if (depth < key.size())
        std::memcpy(bytes, key.data() + depth, std::min<size_t>(headBytes, key.size() - depth));
    name.head[0] = qFromBigEndian<quint64>(bytes);
    name.head[1] = qFromBigEndian<quint64>(bytes + 8);
}

// Sorts names whose keys agree up to `depth` bytes by the rest of their keys, and those whose keys
// are the same by their bytes. `makeKey(index, key)` appends a name's whole key.
template<typename MakeKey>
void sortFromDepth(KeyedName *first, KeyedName *last, quint32 depth, const NameBlock &names, const MakeKey &makeKey,
                   std::string &key)
{
    const quint32 reach = depth + headBytes; // a key no longer than this ends within the head
    std::sort(first, last, [&](const KeyedName &a, const KeyedName &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        // Alike so far: a key that ends here goes first (it begins the other); two that end at the
        // same place are the same key.
        const quint32 endA = std::min(a.keyLength, reach + 1);
        const quint32 endB = std::min(b.keyLength, reach + 1);
        if (endA != endB)
            return endA < endB;
        return endA <= reach && bytesLess(names.at(a.index), names.at(b.index));
    });
    // Runs still alike and longer than the head: by the next sixteen bytes.
    for (KeyedName *run = first; run != last;) {
        KeyedName *end = run + 1;
        if (run->keyLength > reach) {
            while (end != last && end->keyLength > reach && end->head[0] == run->head[0] && end->head[1] == run->head[1])
                ++end;
        }
        if (end - run > 1) {
            for (KeyedName *name = run; name != end; ++name) {
                key.clear();
                makeKey(name->index, key);
                setHead(*name, key, reach);
            }
            sortFromDepth(run, end, reach, names, makeKey, key);
        }
        run = end;
    }
}

} // namespace

std::vector<quint32> NameCollation::orderOf(const NameBlock &names, unsigned threadsAtMost) const
{
    const size_t count = names.size();
    const unsigned threads = std::max(1u, std::min({threadsAtMost, unsigned(count / 50000), 254u}));
    auto quickKey = [this, &names](quint32 index, std::string &key) { appendQuickKey(names.at(index), key); };

    // The quick keys are sorted in as many parts as there are threads, each part the names
    // between two splitting names, so that the parts need no merging and no second copy: the
    // splitting names are taken from a sample, in its order.
    struct Splitter
    {
        std::string key;
        quint32 index;
    };
    auto keyLess = [&names](const std::string &keyA, quint32 a, const std::string &keyB, quint32 b) {
        const int byKey = keyA.compare(keyB);
        return byKey != 0 ? byKey < 0 : bytesLess(names.at(a), names.at(b));
    };
    std::vector<Splitter> splitters;
    if (threads > 1) {
        const size_t samples = std::min<size_t>(count, 256 * threads);
        std::vector<Splitter> sample;
        for (size_t s = 0; s < samples; ++s) {
            Splitter splitter{{}, quint32(count * s / samples)};
            if (appendQuickKey(names.at(splitter.index), splitter.key))
                sample.push_back(std::move(splitter));
        }
        std::sort(sample.begin(), sample.end(),
                  [&](const Splitter &a, const Splitter &b) { return keyLess(a.key, a.index, b.key, b.index); });
        for (unsigned part = 1; part < threads && !sample.empty(); ++part)
            splitters.push_back(sample[sample.size() * part / threads]);
    }
    const size_t parts = splitters.size() + 1;
    constexpr unsigned char slowName = 0xff; // threads are far fewer

    // Names the quick path does not cover, with the collator's key for each.
    struct Slow
    {
        const QCollatorSortKey *key;
        quint32 index;
    };
    struct Share
    {
        size_t first;
        size_t last;
        std::vector<size_t> inPart; // how many of its names go to each part, then where the next goes
        std::vector<QCollatorSortKey> slowKeys;
        std::vector<quint32> slow;
    };
    std::vector<Share> shares(threads);
    for (unsigned s = 0; s < threads; ++s)
        shares[s] = {count * s / threads, count * (s + 1) / threads, std::vector<size_t>(parts), {}, {}};
    std::vector<unsigned char> partOf(count);
    auto findParts = [&](unsigned s) {
        Share &share = shares[s];
        std::string key;
        for (size_t i = share.first; i < share.last; ++i) {
            key.clear();
            if (!appendQuickKey(names.at(i), key)) {
                partOf[i] = slowName;
                share.slowKeys.push_back(threadCollator().sortKey(QFile::decodeName(names.at(i).toByteArray())));
                share.slow.push_back(quint32(i));
                continue;
            }
            const auto part = std::partition_point(splitters.cbegin(), splitters.cend(), [&](const Splitter &splitter) {
                return !keyLess(key, quint32(i), splitter.key, splitter.index);
            });
            partOf[i] = static_cast<unsigned char>(part - splitters.cbegin());
            ++share.inPart[partOf[i]];
        }
    };
    {
        std::vector<std::function<void()>> jobs;
        for (unsigned s = 0; s < threads; ++s)
            jobs.push_back([&findParts, s] { findParts(s); });
        runSideBySide(std::move(jobs));
    }
    // Where each part begins, and within it each share's names.
    std::vector<size_t> partStart(parts + 1);
    for (size_t part = 0; part < parts; ++part) {
        size_t at = partStart[part];
        for (Share &share : shares)
            at += std::exchange(share.inPart[part], at);
        partStart[part + 1] = at;
    }
    std::vector<KeyedName> quick(partStart[parts]);
    auto placeNames = [&](unsigned s) {
        Share &share = shares[s];
        std::string key;
        for (size_t i = share.first; i < share.last; ++i) {
            if (partOf[i] == slowName)
                continue;
            key.clear();
            appendQuickKey(names.at(i), key);
            KeyedName &name = quick[share.inPart[partOf[i]]++];
            name.index = quint32(i);
            name.keyLength = quint32(key.size());
            setHead(name, key, 0);
        }
    };
    {
        std::vector<std::function<void()>> jobs;
        for (unsigned s = 0; s < threads; ++s)
            jobs.push_back([&placeNames, s] { placeNames(s); });
        runSideBySide(std::move(jobs));
    }
    partOf = {};
    {
        std::vector<std::function<void()>> jobs;
        for (size_t part = 0; part < parts; ++part) {
            jobs.push_back([&, part] {
                std::string key;
                sortFromDepth(quick.data() + partStart[part], quick.data() + partStart[part + 1], 0, names, quickKey, key);
            });
        }
        runSideBySide(std::move(jobs));
    }

    std::vector<Slow> slow;
    {
        size_t slowCount = 0;
        for (const Share &share : shares)
            slowCount += share.slow.size();
        slow.reserve(slowCount);
    }
    for (Share &share : shares) {
        for (size_t i = 0; i < share.slow.size(); ++i)
            slow.push_back({&share.slowKeys[i], share.slow[i]});
        share.slow = {};
    }

    std::vector<quint32> order;
    order.reserve(count);
    if (slow.empty()) {
        for (const KeyedName &q : quick)
            order.push_back(q.index);
        return order;
    }

    // The rest by the collator's keys, sorted side by side too, then merged in: each finds its
    // place among the quick ones by a search that starts where the one before it went.
    sortInParallel(slow, [&](const Slow &a, const Slow &b) {
        const int collated = a.key->compare(*b.key);
        return collated != 0 ? collated < 0 : bytesLess(names.at(a.index), names.at(b.index));
    }, threads);
    std::vector<quint32> slowOrder;
    slowOrder.reserve(slow.size());
    for (const Slow &item : slow)
        slowOrder.push_back(item.index);
    slow = {};
    shares = {}; // the collator's keys
    auto before = [&](quint32 a, quint32 b) {
        const int collated = compare(threadCollator(), names.at(a), names.at(b));
        return collated != 0 ? collated < 0 : compareBytes(names.at(a), names.at(b)) < 0;
    };
    size_t next = 0;
    for (const quint32 index : slowOrder) {
        size_t step = 1;
        size_t low = next;
        size_t high = next;
        while (high < quick.size() && before(quick[high].index, index)) {
            low = high + 1;
            high += step;
            step *= 2;
        }
        high = std::min(high, quick.size());
        const auto place = std::partition_point(quick.begin() + qsizetype(low), quick.begin() + qsizetype(high),
                                                [&](const KeyedName &q) { return before(q.index, index); });
        const size_t at = size_t(place - quick.begin());
        for (; next < at; ++next)
            order.push_back(quick[next].index);
        order.push_back(index);
    }
    for (; next < quick.size(); ++next)
        order.push_back(quick[next].index);
    return order;
}
