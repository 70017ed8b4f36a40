#include "namecollation.h"

#include <QCollatorSortKey>
#include <QFile>
#include <QLocale>

#include <cstring>
#include <optional>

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

std::vector<quint32> NameCollation::orderOf(const NameBlock &names) const
{
    // Quick keys first; each keeps its first sixteen bytes in two numbers, which settle most comparisons.
    struct Quick
    {
        quint64 head[2]; // the key's first sixteen bytes, most significant first, zeros after its end
        const char *key;
        quint32 keyLength; // a key is at most three times a path, far below this
        quint32 index;
    };
    // Names the quick path does not cover, with the collator's key for each.
    struct Slow
    {
        const QCollatorSortKey *key;
        quint32 index;
    };
    // Keys in shares made side by side, each share's keys in one block of its own.
    struct Share
    {
        size_t first;
        size_t last;
        std::string keys;
        std::vector<Quick> quick;
        std::vector<size_t> offsets;
        std::vector<QCollatorSortKey> slowKeys;
        std::vector<quint32> slow;
    };
    const size_t count = names.entries.size();
    const unsigned threads = std::max(1u, std::min(sortThreads(), unsigned(count / 50000)));
    // A key is at most three times its name (a lone digit becomes rank, count and digit).
    std::vector<Share> shares(threads);
    for (unsigned s = 0; s < threads; ++s) {
        Share &share = shares[s];
        share.first = count * s / threads;
        share.last = count * (s + 1) / threads;
        size_t bytes = 0;
        for (size_t i = share.first; i < share.last; ++i)
            bytes += size_t(names.entries[i].length);
        share.keys.reserve(bytes * 3);
        share.quick.reserve(share.last - share.first);
        share.offsets.reserve(share.last - share.first);
    }
    auto makeKeys = [&](unsigned s) {
        Share &share = shares[s];
        std::vector<size_t> &offsets = share.offsets;
        for (size_t i = share.first; i < share.last; ++i) {
            const size_t start = share.keys.size();
            if (!appendQuickKey(names.at(i), share.keys)) {
                share.keys.resize(start);
                share.slowKeys.push_back(threadCollator().sortKey(QFile::decodeName(names.at(i).toByteArray())));
                share.slow.push_back(quint32(i));
                continue;
            }
            offsets.push_back(start);
            share.quick.push_back({{0, 0}, nullptr, quint32(share.keys.size() - start), quint32(i)});
        }
        // Pointers only now that the block has stopped growing.
        for (size_t q = 0; q < share.quick.size(); ++q) {
            Quick &item = share.quick[q];
            item.key = share.keys.data() + offsets[q];
            for (quint32 k = 0; k < 16; ++k) {
                const quint64 byte = k < item.keyLength ? static_cast<unsigned char>(item.key[k]) : 0;
                item.head[k / 8] = item.head[k / 8] << 8 | byte;
            }
        }
        offsets = {};
    };
    {
        std::vector<std::function<void()>> jobs;
        for (unsigned s = 0; s < threads; ++s)
            jobs.push_back([&makeKeys, s] { makeKeys(s); });
        runSideBySide(std::move(jobs));
    }
    std::vector<Quick> quick;
    std::vector<Slow> slow;
    {
        size_t quickCount = 0;
        size_t slowCount = 0;
        for (const Share &share : shares) {
            quickCount += share.quick.size();
            slowCount += share.slow.size();
        }
        quick.reserve(quickCount);
        slow.reserve(slowCount);
    }
    for (Share &share : shares) {
        quick.insert(quick.end(), share.quick.cbegin(), share.quick.cend());
        for (size_t i = 0; i < share.slow.size(); ++i)
            slow.push_back({&share.slowKeys[i], share.slow[i]});
        share.quick = {};
        share.slow = {};
    }
    sortInParallel(quick, [&](const Quick &a, const Quick &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        const quint32 common = std::min(a.keyLength, b.keyLength);
        if (common > 16) {
            const int byKey = std::memcmp(a.key + 16, b.key + 16, size_t(common - 16));
            if (byKey != 0)
                return byKey < 0;
        }
        if (a.keyLength != b.keyLength)
            return a.keyLength < b.keyLength;
        return bytesLess(names.at(a.index), names.at(b.index));
    });

    std::vector<quint32> order;
    order.reserve(count);
    if (slow.empty()) {
        for (const Quick &q : quick)
            order.push_back(q.index);
        return order;
    }

    // The rest by the collator's keys, sorted side by side too, then merged in: each finds its
    // place among the quick ones by a search that starts where the one before it went.
    sortInParallel(slow, [&](const Slow &a, const Slow &b) {
        const int collated = a.key->compare(*b.key);
        return collated != 0 ? collated < 0 : bytesLess(names.at(a.index), names.at(b.index));
    });
    auto before = [&](quint32 a, quint32 b) {
        const int collated = compare(threadCollator(), names.at(a), names.at(b));
        return collated != 0 ? collated < 0 : compareBytes(names.at(a), names.at(b)) < 0;
    };
    size_t next = 0;
    for (const Slow &item : slow) {
        const quint32 index = item.index;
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
                                                [&](const Quick &q) { return before(q.index, index); });
        const size_t at = size_t(place - quick.begin());
        for (; next < at; ++next)
            order.push_back(quick[next].index);
        order.push_back(index);
    }
    for (; next < quick.size(); ++next)
        order.push_back(quick[next].index);
    return order;
}
