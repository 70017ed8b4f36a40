#include "mediacatalog.h"

#include "decoderprobe.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>

#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace MediaCatalog {

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The collation that orders the list, and a quick way to the same order for plain ASCII names.
//
// QCollator (ICU) needs a few microseconds a name, seconds for a large library. For ASCII, the
// collation gives each character one weight (or none, for the ignored control characters) and
// compares runs of digits by value, so a name turns into a byte string whose plain byte order is
// the collation's: each character's rank, and for a run of digits the digits' rank, the count of
// significant digits and the digits. The ranks are read from the collator itself at start, and
// the quick path is only used when it agrees with the collator on every string of one and two
// characters (a language whose letters combine, like "ch" in Czech, fails that and gets the
// collator for every name).
class NameCollation
{
public:
    static const NameCollation &instance()
    {
        static const NameCollation collation;
        return collation;
    }

    // The ordering key of a name when the quick path covers it (ASCII, numbers of sane length).
    bool appendQuickKey(QByteArrayView name, std::string &key) const { return m_quick && appendKey(name, key); }

    int compare(QByteArrayView a, QByteArrayView b) const
    {
        return m_collator.compare(QFile::decodeName(a.toByteArray()), QFile::decodeName(b.toByteArray()));
    }

    QCollatorSortKey sortKey(QByteArrayView name) const
    {
        return m_collator.sortKey(QFile::decodeName(name.toByteArray()));
    }

private:
    static constexpr qsizetype maxQuickDigits = 200;

    NameCollation()
        : m_collator(collationLocale())
    {
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        m_quick = learnRanks() && quickPathAgrees();
    }

    static QLocale collationLocale()
    {
        const QLocale locale;
        return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
    }

    // Ranks the ASCII characters (the digits as one) as the collator orders them on their own.
    bool learnRanks()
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

    bool quickPathAgrees() const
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

    bool appendKey(QByteArrayView name, std::string &key) const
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

    QCollator m_collator;
    std::array<unsigned char, 0x80> m_rank{};
    unsigned char m_digitRank = 0;
    bool m_quick = false;
};

// Sorts in a few threads at once for large inputs: each sorts a share, then the shares are merged.
// Every buffer is made here, on the calling thread, so that no worker leaves memory in an
// allocator arena of its own that would stay with the process.
template<typename T, typename Less>
void sortInParallel(std::vector<T> &items, Less less, unsigned threads)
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
    auto inParallel = [](std::vector<std::function<void()>> jobs) {
        std::vector<std::thread> workers;
        for (size_t i = 1; i < jobs.size(); ++i)
            workers.emplace_back(jobs[i]);
        if (!jobs.empty())
            jobs[0]();
        for (std::thread &worker : workers)
            worker.join();
    };
    std::vector<std::function<void()>> jobs;
    for (unsigned i = 0; i < threads; ++i)
        jobs.push_back([&, i] { std::sort(items.begin() + qsizetype(bounds[i]), items.begin() + qsizetype(bounds[i + 1]), less); });
    inParallel(std::move(jobs));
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
        inParallel(std::move(jobs));
        std::swap(from, to);
    }
    if (from != &items)
        items.swap(scratch);
}

unsigned sortThreads()
{
    return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
}

// Names in one block of bytes, so that a million of them cost two allocations, not a million.
struct NameBlock
{
    struct Entry
    {
        qsizetype offset;
        qsizetype length;
    };

    QByteArrayView at(const Entry &entry) const { return QByteArrayView(bytes.data() + entry.offset, entry.length); }
    QByteArrayView at(size_t index) const { return at(entries[index]); }
    void add(QByteArrayView name)
    {
        entries.push_back({qsizetype(bytes.size()), name.size()});
        bytes.append(name.data(), size_t(name.size()));
    }

    std::string bytes;
    std::vector<Entry> entries;
};

bool bytesLess(QByteArrayView a, QByteArrayView b)
{
    const int common = std::memcmp(a.data(), b.data(), size_t(std::min(a.size(), b.size())));
    return common != 0 ? common < 0 : a.size() < b.size();
}

int compareBytes(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The indexes of the block's names in list order.
std::vector<quint32> orderOf(const NameBlock &names)
{
    const NameCollation &collation = NameCollation::instance();

    // Quick keys first; each keeps its first sixteen bytes in two numbers, which settle most comparisons.
    struct Quick
    {
        quint64 head[2]; // the key's first sixteen bytes, most significant first, zeros after its end
        const char *key;
        qsizetype keyLength;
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
        std::vector<quint32> slow;
    };
    const size_t count = names.entries.size();
    const unsigned threads = std::max(1u, std::min(sortThreads(), unsigned(count / 50000)));
    // Made here rather than in the workers, for the allocator's sake (see sortInParallel); a key
    // is at most three times its name (a lone digit becomes rank, count and digit).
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
            if (!collation.appendQuickKey(names.at(i), share.keys)) {
                share.keys.resize(start);
                share.slow.push_back(quint32(i));
                continue;
            }
            offsets.push_back(start);
            share.quick.push_back({{0, 0}, nullptr, qsizetype(share.keys.size() - start), quint32(i)});
        }
        // Pointers only now that the block has stopped growing.
        for (size_t q = 0; q < share.quick.size(); ++q) {
            Quick &item = share.quick[q];
            item.key = share.keys.data() + offsets[q];
            for (qsizetype k = 0; k < 16; ++k) {
                const quint64 byte = k < item.keyLength ? static_cast<unsigned char>(item.key[k]) : 0;
                item.head[k / 8] = item.head[k / 8] << 8 | byte;
            }
        }
    };
    {
        std::vector<std::thread> workers;
        for (unsigned s = 1; s < threads; ++s)
            workers.emplace_back(makeKeys, s);
        makeKeys(0);
        for (std::thread &worker : workers)
            worker.join();
    }
    std::vector<Quick> quick;
    std::vector<quint32> slow;
    quick.reserve(count);
    for (Share &share : shares) {
        quick.insert(quick.end(), share.quick.cbegin(), share.quick.cend());
        slow.insert(slow.end(), share.slow.cbegin(), share.slow.cend());
        share.quick = {};
    }
    sortInParallel(quick, [&](const Quick &a, const Quick &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        const qsizetype common = std::min(a.keyLength, b.keyLength);
        if (common > 16) {
            const int byKey = std::memcmp(a.key + 16, b.key + 16, size_t(common - 16));
            if (byKey != 0)
                return byKey < 0;
        }
        if (a.keyLength != b.keyLength)
            return a.keyLength < b.keyLength;
        return bytesLess(names.at(a.index), names.at(b.index));
    }, sortThreads());

    std::vector<quint32> order;
    order.reserve(names.entries.size());
    if (slow.empty()) {
        for (const Quick &q : quick)
            order.push_back(q.index);
        return order;
    }

    // The rest through the collator, then merged in: each finds its place among the quick ones
    // by a search that starts where the one before it went.
    {
        std::vector<QCollatorSortKey> sortKeys;
        sortKeys.reserve(slow.size());
        for (const quint32 index : slow)
            sortKeys.push_back(collation.sortKey(names.at(index)));
        std::vector<quint32> bySortKey(slow.size());
        for (size_t i = 0; i < slow.size(); ++i)
            bySortKey[i] = quint32(i);
        std::sort(bySortKey.begin(), bySortKey.end(), [&](quint32 a, quint32 b) {
            const int collated = sortKeys[a].compare(sortKeys[b]);
            return collated != 0 ? collated < 0 : names.at(slow[a]) < names.at(slow[b]);
        });
        std::vector<quint32> sorted(slow.size());
        for (size_t i = 0; i < slow.size(); ++i)
            sorted[i] = slow[bySortKey[i]];
        slow = std::move(sorted);
    }
    auto before = [&](quint32 a, quint32 b) {
        const int collated = collation.compare(names.at(a), names.at(b));
        return collated != 0 ? collated < 0 : compareBytes(names.at(a), names.at(b)) < 0;
    };
    size_t next = 0;
    for (const quint32 index : slow) {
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

bool isInside(const char *canonicalPath, const QByteArray &root)
{
    const size_t rootLength = size_t(root.size());
    return std::strncmp(canonicalPath, root.constData(), rootLength) == 0
           && (canonicalPath[rootLength] == '/' || (rootLength == 1 && root[0] == '/'));
}

QByteArray canonical(const QByteArray &path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr), &std::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

QByteArray rootBytes(const QString &canonicalRoot)
{
    return QFile::encodeName(canonicalRoot);
}

QByteArray withoutTrailingSlash(QByteArray root)
{
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

qint64 modifiedNs(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// What one read of the folder found.
struct FolderRead
{
    NameBlock names;
    // Each folder read, its identity and time; paths NUL-terminated in `folderPaths`.
    std::vector<std::pair<struct stat, qsizetype>> folders;
    QByteArray folderPaths;
    qint64 startedNs = 0;
    qint64 finishedNs = 0;
};

qint64 realTimeNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Reads the folder tree one folder at a time (never more than two descriptors open, however deep).
FolderRead readFolders(const QByteArray &root)
{
    FolderRead read;
    read.startedNs = realTimeNs();
    const auto finish = qScopeGuard([&read] { read.finishedNs = realTimeNs(); });

    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return read;
    std::vector<std::string> pending{std::string()};
    std::string name;
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const int fd = folder.empty() ? ::dup(rootFd)
                                      : ::openat(rootFd, folder.c_str(),
                                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat folderInfo{};
        if (::fstat(fd, &folderInfo) != 0) {
            ::close(fd);
            continue;
        }
        read.folders.push_back({folderInfo, read.folderPaths.size()});
        read.folderPaths.append(folder.empty() ? "." : folder.c_str());
        read.folderPaths.append('\0');
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        const std::string prefix = folder.empty() ? std::string() : folder + '/';
        while (const dirent *entry = ::readdir(dir)) {
            const char *const fileName = entry->d_name;
            if (fileName[0] == '.')
                continue; // hidden, and "." and ".."
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info{};
                if (::fstatat(fd, fileName, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
            }
            if (type == DT_DIR) {
                pending.push_back(prefix + fileName);
                continue;
            }
            if (type != DT_REG && type != DT_LNK)
                continue;
            const size_t length = std::strlen(fileName);
            if (!isPlayableName(QByteArrayView(fileName, qsizetype(length))) || std::memchr(fileName, '\r', length))
                continue;
            name.assign(prefix).append(fileName, length);
            if (type == DT_LNK) {
                // A link to a file counts as that file, when the file is inside the folder.
                struct stat target{};
                if (::fstatat(fd, fileName, &target, 0) != 0 || !S_ISREG(target.st_mode))
                    continue;
                const QByteArray resolved = canonical(root + '/' + QByteArray(name.data(), qsizetype(name.size())));
                if (resolved.isEmpty() || !isInside(resolved.constData(), root))
                    continue;
            }
            read.names.add(QByteArrayView(name.data(), qsizetype(name.size())));
        }
        ::closedir(dir);
    }
    ::close(rootFd);
    return read;
}

} // namespace

bool isPlayableName(QByteArrayView fileName)
{
    static constexpr std::array<std::string_view, 19> extensions{"aac", "aif", "aiff", "ape", "flac", "m4a", "m4b",
                                                                 "mka", "mp2", "mp3", "mp4", "oga", "ogg", "opus",
                                                                 "spx", "wav", "webm", "wma", "wv"};
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot <= 0 || fileName.size() - dot - 1 > 4)
        return false;
    // In lower case first: this runs for every file of a library.
    char lower[4];
    const qsizetype length = fileName.size() - dot - 1;
    for (qsizetype i = 0; i < length; ++i) {
        const char c = fileName[dot + 1 + i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view extension(lower, size_t(length));
    if (std::find(extensions.cbegin(), extensions.cend(), extension) == extensions.cend())
        return false;
    char16_t wide[4];
    std::copy(lower, lower + length, wide);
    return DecoderProbe::isDecodable(QStringView(wide, length));
}

bool lessThan(QByteArrayView a, QByteArrayView b)
{
    const NameCollation &collation = NameCollation::instance();
    std::string keyA;
    std::string keyB;
    int collated = 0;
    if (collation.appendQuickKey(a, keyA) && collation.appendQuickKey(b, keyB))
        collated = keyA.compare(keyB);
    else
        collated = collation.compare(a, b);
    return collated != 0 ? collated < 0 : compareBytes(a, b) < 0;
}

void sortNames(QList<QByteArray> &names)
{
    NameBlock block;
    for (const QByteArray &name : std::as_const(names))
        block.add(name);
    const std::vector<quint32> order = orderOf(block);
    QList<QByteArray> sorted;
    sorted.reserve(names.size());
    for (const quint32 index : order)
        sorted.append(names.at(index));
    names = std::move(sorted);
}

QList<QByteArray> scan(const QByteArray &root)
{
    const FolderRead read = readFolders(withoutTrailingSlash(root));
    QList<QByteArray> names;
    names.reserve(qsizetype(read.names.entries.size()));
    for (const quint32 index : orderOf(read.names))
        names.append(read.names.at(index).toByteArray());
    return names;
}

QByteArray listText(const QList<QByteArray> &names)
{
    QByteArray text;
    for (const QByteArray &name : names) {
        text += name;
        text += "\r\n";
    }
    return text;
}

Resolution resolve(const QByteArray &root, const QByteArray &name)
{
    if (name.isEmpty())
        return {{}, "empty name"};
    if (name.contains('\0'))
        return {{}, "name contains a NUL byte"};
    if (name.startsWith('/'))
        return {{}, "absolute path"};
    if (name.split('/').contains(".."))
        return {{}, "name leaves the media folder"};

    const QByteArray inside = withoutTrailingSlash(root);
    const QByteArray path = canonical(inside + '/' + name);
    if (path.isEmpty()) {
        if (errno == EACCES)
            return {{}, "permission denied", true};
        return {{}, "no such file", errno == ENOENT || errno == ENOTDIR};
    }
    struct stat info{};
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {{}, "not a file"};
    if (!isInside(path.constData(), inside))
        return {{}, "link leads outside the media folder"};
    return {path, {}};
}

QByteArray fallbackTitle(const QByteArray &name)
{
    const QByteArray fileName = name.sliced(name.lastIndexOf('/') + 1);
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot > 0 ? fileName.first(dot) : fileName;
}

} // namespace MediaCatalog

namespace {

// A folder whose time is this close to the start of a read may have changed again within the
// same tick of the file system's clock (a coarse clock, and whole seconds on some file systems).
constexpr qint64 unsettledNs = 2'000'000'000;

// True when `kept` is the list transfer that `names` in `order` would give, found without building it.
bool isSameTransfer(const QByteArray &kept, const std::vector<quint32> &order, const MediaCatalog::NameBlock &names,
                    qsizetype size)
{
    static constexpr qsizetype headSize = 5; // "START"
    if (kept.size() != size)
        return false;
    const char *at = kept.constData() + headSize;
    for (const quint32 index : order) {
        const QByteArrayView name = names.at(index);
        if (std::memcmp(at, name.data(), size_t(name.size())) != 0 || at[name.size()] != '\r'
            || at[name.size() + 1] != '\n')
            return false;
        at += name.size() + 2;
    }
    return true;
}

} // namespace

MediaLibrary::MediaLibrary(const QString &canonicalRoot)
    : MediaLibrary(MediaCatalog::rootBytes(canonicalRoot))
{
}

MediaLibrary::MediaLibrary(const QByteArray &root)
    : m_root(MediaCatalog::withoutTrailingSlash(root))
{
}

const QByteArray &MediaLibrary::listTransfer()
{
    if (m_readCount == 0 || !isUnchanged())
        read();
    return m_transfer;
}

bool MediaLibrary::isUnchanged() const
{
    if (!m_settled)
        return false;
    const int rootFd = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    bool unchanged = true;
    for (const FolderStamp &folder : m_folders) {
        struct stat info{};
        if (::fstatat(rootFd, m_folderPaths.constData() + folder.pathOffset, &info, AT_SYMLINK_NOFOLLOW) != 0
            || quint64(info.st_dev) != folder.device || quint64(info.st_ino) != folder.inode
            || MediaCatalog::modifiedNs(info) != folder.modifiedNs) {
            unchanged = false;
            break;
        }
    }
    ::close(rootFd);
    return unchanged;
}

void MediaLibrary::read()
{
    using namespace MediaCatalog;
    ++m_readCount;
    FolderRead found = readFolders(m_root);

    m_folders.clear();
    m_folders.reserve(found.folders.size());
    m_settled = !found.folders.empty();
    for (const auto &[info, pathOffset] : found.folders) {
        m_folders.push_back({quint64(info.st_dev), quint64(info.st_ino), modifiedNs(info), pathOffset});
        // A time well ahead of the clock (a folder dated in the future) was not set by a change
        // during the read; any later change sets it to the present, which differs from it.
        const qint64 modified = modifiedNs(info);
        if (modified >= found.startedNs - unsettledNs && modified <= found.finishedNs + unsettledNs)
            m_settled = false;
    }
    m_folderPaths = std::move(found.folderPaths);
    m_folderPaths.squeeze();

    // The names in byte order too, for finding where a name in "01" ends; sorted alongside.
    const NameBlock &names = found.names;
    std::vector<quint32> byteOrder(names.entries.size());
    std::thread byBytes([&] {
        for (size_t i = 0; i < byteOrder.size(); ++i)
            byteOrder[i] = quint32(i);
        sortInParallel(byteOrder, [&](quint32 a, quint32 b) { return bytesLess(names.at(a), names.at(b)); },
                       sortThreads());
    });
    const std::vector<quint32> order = orderOf(names);
    byBytes.join();

    static constexpr QByteArrayView head = "START";
    qsizetype size = head.size();
    for (const NameBlock::Entry &entry : names.entries)
        size += entry.length + 2;
    if (m_readCount > 1 && isSameTransfer(m_transfer, order, names, size)) {
        // Read again and found as it was: the clients' queues keep sharing the one text.
        found = {};
        return;
    }
    // Let go of the old list before the new one is built, so that both are never held at once.
    m_knownNames = KnownNames();
    m_transfer = QByteArray();
    QByteArray transfer(size, Qt::Uninitialized);
    std::vector<qsizetype> placed(names.entries.size()); // where each name went in the text
    char *const start = transfer.data();
    char *out = start;
    std::memcpy(out, head.data(), size_t(head.size()));
    out += head.size();
    for (const quint32 index : order) {
        const QByteArrayView name = names.at(index);
        placed[index] = out - start;
        std::memcpy(out, name.data(), size_t(name.size()));
        out += name.size();
        *out++ = '\r';
        *out++ = '\n';
    }
    std::vector<KnownNames::Span> spans;
    spans.reserve(byteOrder.size());
    for (const quint32 index : byteOrder)
        spans.push_back({placed[index], names.entries[index].length});
    m_transfer = std::move(transfer);
    m_count = qsizetype(order.size());
    m_knownNames = KnownNames(m_transfer, std::move(spans));
    found = {};
#ifdef __GLIBC__
    // The read's working memory went back to the allocator in pieces it tends to keep; a library
    // that stays loaded for days should hold only its list.
    ::malloc_trim(0);
#endif
}
