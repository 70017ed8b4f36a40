#include "namecollation.h"

#include <QtEndian>

#include <unicode/ucol.h>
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

// The collator's sort keys as bytes. QCollatorSortKey keeps its bytes to itself, in two
// allocations of its own a key, which for a million names weigh three times their text; ICU,
// which QCollator runs on, gives them straight, set up as QCollator sets it up for this order
// (numeric, case-insensitive: differences of case ignored, of accents not). One a thread, as
// an ICU collator is no more shared than a QCollator.
class CollatorKeys
{
public:
    CollatorKeys()
    {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray locale = collationLocale().bcp47Name().toLatin1().replace('-', '_');
        m_collator = ucol_open(locale.constData(), &status);
        if (U_FAILURE(status)) {
            m_collator = nullptr;
            return;
        }
        const std::pair<UColAttribute, UColAttributeValue> settings[] = {
            {UCOL_NORMALIZATION_MODE, UCOL_ON},
            {UCOL_STRENGTH, UCOL_SECONDARY},
            {UCOL_NUMERIC_COLLATION, UCOL_ON},
            {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
        };
        for (const auto &[attribute, value] : settings) {
            status = U_ZERO_ERROR;
            ucol_setAttribute(m_collator, attribute, value, &status);
        }
    }
    ~CollatorKeys()
    {
        if (m_collator)
            ucol_close(m_collator);
    }
    CollatorKeys(const CollatorKeys &) = delete;
    CollatorKeys &operator=(const CollatorKeys &) = delete;

    static CollatorKeys &forThisThread()
    {
        static thread_local CollatorKeys keys;
        return keys;
    }

    // Appends the key of `name`: its bytes' order is the collator's. Without ICU (it failed to
    // start), the name's own bytes.
    void append(QByteArrayView name, std::string &key)
    {
        if (!m_collator) {
            key.append(name.data(), size_t(name.size()));
            return;
        }
        m_text = QString::fromLocal8Bit(name); // as QFile::decodeName
        const size_t at = key.size();
        const auto make = [&] {
            return size_t(ucol_getSortKey(m_collator, reinterpret_cast<const UChar *>(m_text.utf16()),
                                          int32_t(m_text.size()), reinterpret_cast<uint8_t *>(key.data() + at),
                                          int32_t(key.size() - at)));
        };
        key.resize(at + 16 + size_t(m_text.size()) * 2);
        size_t size = make();
        if (size > key.size() - at) {
            key.resize(at + size);
            size = make();
        }
        key.resize(at + size);
    }

private:
    UCollator *m_collator = nullptr;
    QString m_text;
};

// A name in a sort by keys: the first bytes of its key from the depth being sorted on, zeros past
// the key's end, so that most comparisons are two or four numbers. Names alike that far are sorted
// by the next bytes, made anew from the name: no key is kept whole, so a sort of a million names
// holds 24 (or 40) bytes for each, not its key.
template<int Words>
struct KeyedName
{
    static constexpr quint32 headBytes = 8 * Words;
    quint64 head[Words];
    quint32 index;
    quint32 keyLength;
};

template<int Words>
void setHead(KeyedName<Words> &name, const std::string &key, quint32 depth)
{
    unsigned char bytes[KeyedName<Words>::headBytes] = {};
    if (depth < key.size())
        std::memcpy(bytes, key.data() + depth, std::min<size_t>(sizeof bytes, key.size() - depth));
    for (int word = 0; word < Words; ++word)
        name.head[word] = qFromBigEndian<quint64>(bytes + 8 * word);
}

template<int Words>
bool sameHead(const KeyedName<Words> &a, const KeyedName<Words> &b)
{
    return std::equal(a.head, a.head + Words, b.head);
}

// Sorts names whose keys agree up to `depth` bytes by the rest of their keys, and those whose keys
// are the same by their bytes. `makeKey(index, key)` appends a name's whole key.
template<int Words, typename MakeKey>
void sortFromDepth(KeyedName<Words> *first, KeyedName<Words> *last, quint32 depth, const NameBlock &names,
                   MakeKey &makeKey, std::string &key)
{
    const quint32 reach = depth + KeyedName<Words>::headBytes; // a key no longer ends within the head
    std::sort(first, last, [&](const KeyedName<Words> &a, const KeyedName<Words> &b) {
        for (int word = 0; word < Words; ++word) {
            if (a.head[word] != b.head[word])
                return a.head[word] < b.head[word];
        }
        // Alike so far: a key that ends here goes first (it begins the other); two that end at the
        // same place are the same key.
        const quint32 endA = std::min(a.keyLength, reach + 1);
        const quint32 endB = std::min(b.keyLength, reach + 1);
        if (endA != endB)
            return endA < endB;
        return endA <= reach && bytesLess(names.at(a.index), names.at(b.index));
    });
    // Runs still alike and longer than the head: by the next bytes.
    for (KeyedName<Words> *run = first; run != last;) {
        KeyedName<Words> *end = run + 1;
        if (run->keyLength > reach) {
            while (end != last && end->keyLength > reach && sameHead(*end, *run))
                ++end;
        }
        if (end - run > 1) {
            for (KeyedName<Words> *name = run; name != end; ++name) {
                key.clear();
                makeKey(name->index, key);
                setHead(*name, key, reach);
            }
            sortFromDepth(run, end, reach, names, makeKey, key);
        }
        run = end;
    }
}

// Sorts the names of `shares` (share `s` offers its names to `forEach(s, take)`) that `makeKey`
// covers, in as many parts as there are shares, each made and sorted on a thread of its own: a
// part holds the names between two splitting names taken from a sample, so the parts need no
// merging and no second copy. `makeKey(index, key)` appends the key of a name it covers and
// returns false for one it does not; those go to `uncovered`, by share. Returns the order.
template<int Words, typename ForEach, typename MakeKey>
std::vector<quint32> sortInParts(const NameBlock &names, unsigned shares, const std::vector<size_t> &shareSizes,
                                 ForEach forEach, MakeKey makeKey, std::vector<std::vector<quint32>> &uncovered)
{
    using Name = KeyedName<Words>;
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
    if (shares > 1) {
        std::vector<Splitter> sample;
        for (unsigned s = 0; s < shares; ++s) {
            const size_t take = 256;
            size_t seen = 0;
            const size_t every = std::max<size_t>(1, shareSizes[s] / take);
            forEach(s, [&](quint32 index) {
                if (seen++ % every != 0)
                    return;
                Splitter splitter{{}, index};
                if (makeKey(index, splitter.key))
                    sample.push_back(std::move(splitter));
            });
        }
        std::sort(sample.begin(), sample.end(),
                  [&](const Splitter &a, const Splitter &b) { return keyLess(a.key, a.index, b.key, b.index); });
        for (unsigned part = 1; part < shares && !sample.empty(); ++part)
            splitters.push_back(sample[sample.size() * part / shares]);
    }
    const size_t parts = splitters.size() + 1;

    // Each share's names, keyed, into its own stretch of one array, with the part of each.
    size_t capacity = 0;
    std::vector<size_t> shareStart;
    for (unsigned s = 0; s < shares; ++s) {
        shareStart.push_back(capacity);
        capacity += shareSizes[s];
    }
    // Not value-initialised: the pages a share leaves unused are never touched.
    std::unique_ptr<Name[]> keyed(new Name[capacity]);
    std::unique_ptr<unsigned char[]> partOf(new unsigned char[capacity]);
    std::vector<size_t> made(shares);
    std::vector<std::vector<size_t>> inPart(shares, std::vector<size_t>(parts));
    uncovered.assign(shares, {});
    {
        std::vector<std::function<void()>> jobs;
        for (unsigned s = 0; s < shares; ++s) {
            jobs.push_back([&, s] {
                std::string key;
                size_t at = shareStart[s];
                forEach(s, [&](quint32 index) {
                    key.clear();
                    if (!makeKey(index, key)) {
                        uncovered[s].push_back(index);
                        return;
                    }
                    Name &name = keyed[at];
                    name.index = index;
                    name.keyLength = quint32(key.size());
                    setHead(name, key, 0);
                    const auto part = std::partition_point(splitters.cbegin(), splitters.cend(), [&](const Splitter &splitter) {
                        return !keyLess(key, index, splitter.key, splitter.index);
                    });
                    partOf[at] = static_cast<unsigned char>(part - splitters.cbegin());
                    ++inPart[s][partOf[at]];
                    ++at;
                });
                made[s] = at - shareStart[s];
            });
        }
        runSideBySide(std::move(jobs));
    }
    // The shares' stretches closed up, then each name moved to its part, in place.
    size_t total = 0;
    for (unsigned s = 0; s < shares; ++s) {
        std::memmove(keyed.get() + total, keyed.get() + shareStart[s], made[s] * sizeof(Name));
        std::memmove(partOf.get() + total, partOf.get() + shareStart[s], made[s]);
        total += made[s];
    }
    std::vector<size_t> partStart(parts + 1);
    for (size_t part = 0; part < parts; ++part) {
        partStart[part + 1] = partStart[part];
        for (unsigned s = 0; s < shares; ++s)
            partStart[part + 1] += inPart[s][part];
    }
    std::vector<size_t> next(partStart.cbegin(), partStart.cend() - 1);
    for (size_t part = 0; part < parts; ++part) {
        while (next[part] < partStart[part + 1]) {
            const size_t at = next[part];
            const size_t belongs = partOf[at];
            if (belongs == part) {
                ++next[part];
                continue;
            }
            const size_t to = next[belongs]++;
            std::swap(keyed[at], keyed[to]);
            std::swap(partOf[at], partOf[to]);
        }
    }
    partOf.reset();
    {
        std::vector<std::function<void()>> jobs;
        for (size_t part = 0; part < parts; ++part) {
            jobs.push_back([&, part] {
                std::string key;
                auto remake = [&](quint32 index, std::string &into) { makeKey(index, into); };
                sortFromDepth<Words>(keyed.get() + partStart[part], keyed.get() + partStart[part + 1], 0, names, remake, key);
            });
        }
        runSideBySide(std::move(jobs));
    }
    std::vector<quint32> order;
    order.reserve(total);
    for (size_t i = 0; i < total; ++i)
        order.push_back(keyed[i].index);
    return order;
}

} // namespace

std::vector<quint32> NameCollation::orderOf(const NameBlock &names, unsigned threadsAtMost) const
{
    const size_t count = names.size();
    const unsigned threads = std::max(1u, std::min({threadsAtMost, unsigned(count / 50000), 254u}));

    // Quick keys for the names they cover, in shares of the block.
    std::vector<size_t> shareSizes;
    for (unsigned s = 0; s < threads; ++s)
        shareSizes.push_back(count * (s + 1) / threads - count * s / threads);
    std::vector<std::vector<quint32>> slow;
    const std::vector<quint32> quick = sortInParts<2>(
        names, threads, shareSizes,
        [&](unsigned s, const auto &take) {
            for (size_t i = count * s / threads; i < count * (s + 1) / threads; ++i)
                take(quint32(i));
        },
        [&](quint32 index, std::string &key) { return appendQuickKey(names.at(index), key); }, slow);

    // The rest by the collator's keys, in shares of the same size.
    std::vector<quint32> rest;
    for (const std::vector<quint32> &share : slow)
        rest.insert(rest.end(), share.cbegin(), share.cend());
    slow = {};
    if (rest.empty())
        return quick;
    const unsigned restThreads = std::max(1u, std::min(threads, unsigned(rest.size() / 50000)));
    shareSizes.clear();
    for (unsigned s = 0; s < restThreads; ++s)
        shareSizes.push_back(rest.size() * (s + 1) / restThreads - rest.size() * s / restThreads);
    std::vector<std::vector<quint32>> none;
    std::vector<quint32> slowOrder = sortInParts<4>(
        names, restThreads, shareSizes,
        [&](unsigned s, const auto &take) {
            for (size_t i = rest.size() * s / restThreads; i < rest.size() * (s + 1) / restThreads; ++i)
                take(rest[i]);
        },
        [&](quint32 index, std::string &key) {
            CollatorKeys::forThisThread().append(names.at(index), key);
            return true;
        },
        none);
    rest = {};
    if (quick.empty())
        return slowOrder;

    // Then merged: each finds its place among the quick ones by a search that starts where the
    // one before it went.
    std::vector<quint32> order;
    order.reserve(count);
    auto before = [&](quint32 a, quint32 b) {
        const int collated = compare(threadCollator(), names.at(a), names.at(b));
        return collated != 0 ? collated < 0 : compareBytes(names.at(a), names.at(b)) < 0;
    };
    size_t next = 0;
    for (const quint32 index : slowOrder) {
        size_t step = 1;
        size_t low = next;
        size_t high = next;
        while (high < quick.size() && before(quick[high], index)) {
            low = high + 1;
            high += step;
            step *= 2;
        }
        high = std::min(high, quick.size());
        const auto place = std::partition_point(quick.begin() + qsizetype(low), quick.begin() + qsizetype(high),
                                                [&](quint32 q) { return before(q, index); });
        const size_t at = size_t(place - quick.begin());
        for (; next < at; ++next)
            order.push_back(quick[next]);
        order.push_back(index);
    }
    for (; next < quick.size(); ++next)
        order.push_back(quick[next]);
    return order;
}
