#include "librarycache.h"

#include "namecollation.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

// Hashing that finds a std::string by a view of its bytes.
struct ViewHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using PathSet = std::unordered_set<std::string, ViewHash, std::equal_to<>>;

std::string_view viewOf(QByteArrayView bytes)
{
    return std::string_view(bytes.data(), size_t(bytes.size()));
}

std::string_view folderOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string joined(const std::string &folder, const std::string &name)
{
    return folder.empty() ? name : folder + '/' + name;
}

} // namespace

void LibraryCache::giveBackMemory()
{
#ifdef __GLIBC__
    // The read's working memory went back to the allocator in pieces it tends to keep; a library
    // that stays loaded for days should hold only its list.
    ::malloc_trim(0);
#endif
}

LibraryCache::LibraryCache(const QByteArray &root)
    : m_root(FolderPaths::withoutTrailingSlash(root))
    , m_list(std::make_shared<const MediaList>())
{
}

LibraryCache::Update LibraryCache::refresh()
{
    FolderReader reader(m_root);
    const qint64 startedNs = FolderReader::nowNs();
    Update update;
    if (m_folders.count(std::string()) == 0)
        readAll(reader, startedNs, update); // first, or the root was gone
    else
        readChanges(reader, startedNs, update);
    update.list = m_list;
    update.foldersRead = reader.foldersRead();
    m_foldersRead += reader.foldersRead();
    giveBackMemory();
    return update;
}

// A folder is settled when its time is well before its read, or well after it: a time ahead of
// the clock (a folder dated in the future) was not set by a change during the read, and any
// later change sets it to the present, which differs from it.
void LibraryCache::record(const std::string &path, const FolderStamp &stamp, qint64 startedNs)
{
    const qint64 readNs = FolderReader::nowNs();
    const bool settled = stamp.modifiedNs < startedNs - unsettledNs || stamp.modifiedNs > readNs + unsettledNs;
    m_folders[path] = {stamp, settled};
}

template<typename Dropped>
void LibraryCache::forget(const std::string &path, Dropped &dropped)
{
    auto first = m_folders.begin();
    auto last = m_folders.end();
    if (!path.empty()) {
        // Everything below "a" sorts between "a/" and "a0", '0' coming right after '/'.
        first = m_folders.lower_bound(path + '/');
        last = m_folders.lower_bound(path + '0');
    }
    for (auto it = first; it != last; ++it)
        dropped.insert(it->first);
    m_folders.erase(first, last);
    if (m_folders.erase(path))
        dropped.insert(path);
}

void LibraryCache::readAll(FolderReader &reader, qint64 startedNs, Update &update)
{
    m_folders.clear();
    NameBlock names;
    reader.readTree(std::string(), names,
                    [&](const std::string &path, const FolderStamp &stamp) { record(path, stamp, startedNs); });
    std::vector<quint32> order = NameCollation::instance().orderOf(names);

    // The old list goes before the new one is built, so that both are never held here at once.
    m_list.reset();
    QByteArray transfer(MediaList::head.size() + qsizetype(names.bytes() + 2 * names.size()), Qt::Uninitialized);
    char *out = transfer.data();
    std::memcpy(out, MediaList::head.data(), size_t(MediaList::head.size()));
    out += MediaList::head.size();
    for (const quint32 index : order) {
        const QByteArrayView name = names.at(index);
        std::memcpy(out, name.data(), size_t(name.size()));
        out += name.size();
        *out++ = '\r';
        *out++ = '\n';
    }
    // Each stage lets go of what it read before the next one takes its share.
    const size_t count = order.size();
    order = {};
    names = {};
    publish(std::move(transfer), count, update);
}

namespace {

// The start of the first line of `text` at or after the line start `from` that does not go
// before `name` in the list: a binary search over the bytes, each probe widened to its line.
qsizetype placeOf(QByteArrayView text, qsizetype from, QByteArrayView name, const NameCollation &collation)
{
    qsizetype low = from;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const qsizetype start = middle == low ? low : text.lastIndexOf('\n', middle - 1) + 1;
        const qsizetype lineStart = std::max(start, low);
        const qsizetype end = text.indexOf('\r', lineStart);
        if (collation.lessThan(text.sliced(lineStart, end - lineStart), name))
            low = end + 2;
        else
            high = lineStart;
    }
    return low;
}

} // namespace

// Looks at every folder kept; reads those that changed, or were not settled, and what is new
// below them; drops what is gone; and merges the difference into the kept list.
void LibraryCache::readChanges(FolderReader &reader, qint64 startedNs, Update &update)
{
    PathSet dropped;
    std::vector<std::string> changed;
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        const std::optional<FolderStamp> stamp = reader.stamp(it->first);
        if (!stamp) {
            const std::string path = it->first;
            ++it; // stays valid: forget() erases from `path` up to the first folder not below it
            while (it != m_folders.end() && it->first.compare(0, path.size(), path) == 0
                   && (path.empty() || it->first[path.size()] == '/'))
                ++it;
            forget(path, dropped);
            continue;
        }
        if (*stamp != it->second.stamp || !it->second.settled)
            changed.push_back(it->first);
        ++it;
    }
    if (changed.empty() && dropped.empty())
        return;

    // Every file now in a folder read again, or in a new folder.
    NameBlock fresh;
    PathSet reread;
    for (const std::string &path : changed) {
        if (m_folders.count(path) == 0)
            continue; // gone with a folder above it
        const std::optional<FolderReader::Folder> folder = reader.read(path, fresh);
        if (!folder) {
            forget(path, dropped);
            continue;
        }
        reread.insert(path);
        record(path, folder->stamp, startedNs);
        const std::unordered_set<std::string_view> now(folder->subfolders.cbegin(), folder->subfolders.cend());
        // Subfolders gone since: forgotten with everything below them.
        std::vector<std::string> gone;
        const std::string prefix = path.empty() ? std::string() : path + '/';
        for (auto it = m_folders.lower_bound(prefix); it != m_folders.end() && it->first.starts_with(prefix); ++it) {
            const std::string_view below = std::string_view(it->first).substr(prefix.size());
            if (!below.empty() && below.find('/') == std::string_view::npos && now.count(below) == 0)
                gone.push_back(it->first);
        }
        for (const std::string &subfolder : gone)
            forget(subfolder, dropped);
        // New subfolders: read whole.
        for (const std::string &name : folder->subfolders) {
            const std::string subfolder = joined(path, name);
            if (m_folders.count(subfolder) == 0) {
                reader.readTree(subfolder, fresh, [&](const std::string &found, const FolderStamp &stamp) {
                    record(found, stamp, startedNs);
                    reread.insert(found);
                });
            }
        }
    }

    // The fresh files in byte order, to look up each listed file of the folders read or dropped:
    // one found stays listed, one not found is gone (its place in the old text noted).
    std::vector<quint32> byBytes(fresh.size());
    for (size_t i = 0; i < byBytes.size(); ++i)
        byBytes[i] = quint32(i);
    sortInParallel(byBytes, [&](quint32 a, quint32 b) { return bytesLess(fresh.at(a), fresh.at(b)); });
    std::vector<bool> listed(fresh.size());
    std::vector<qsizetype> gone; // where each file gone begins in the old text, in list order
    const QByteArray &old = m_list->transfer();
    m_list->forEachName([&](QByteArrayView name) {
        const std::string_view path = viewOf(name);
        const std::string_view folder = folderOf(path);
        if (!dropped.count(folder) && !reread.count(folder))
            return;
        const auto found = std::lower_bound(byBytes.cbegin(), byBytes.cend(), name,
                                            [&](quint32 index, QByteArrayView n) { return bytesLess(fresh.at(index), n); });
        if (found != byBytes.cend() && fresh.at(*found) == name)
            listed[*found] = true;
        else
            gone.push_back(name.data() - old.constData());
    });
    byBytes = {};
    NameBlock added;
    if (std::none_of(listed.cbegin(), listed.cend(), [](bool was) { return was; })) {
        added = std::move(fresh); // new folders only: no copy
    } else {
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (!listed[i])
                added.add(fresh.at(i));
        }
    }
    listed = {};
    fresh = {};
    if (gone.empty() && added.size() == 0)
        return; // read again, and found as it was

    // The new files in list order, each put where it belongs among the kept ones; the old text
    // is copied a run at a time between them, less the files gone.
    const NameCollation &collation = NameCollation::instance();
    std::vector<quint32> order = collation.orderOf(added);
    qsizetype goneBytes = 0;
    for (const qsizetype at : gone)
        goneBytes += old.indexOf('\r', at) + 2 - at;
    QByteArray transfer(old.size() - goneBytes + qsizetype(added.bytes() + 2 * added.size()), Qt::Uninitialized);
    char *const start = transfer.data();
    char *out = start;
    // How far each kept name moved: from each old offset on, by this much, until the next.
    struct Shift
    {
        qsizetype from;
        qsizetype by;
    };
    std::vector<Shift> shifts;
    std::vector<KnownNames::Span> addedSpans;
    addedSpans.reserve(added.size());
    auto nextGone = gone.cbegin();
    // Copies the old text from `from` to `to` (line starts), less the files gone.
    auto copyOld = [&](qsizetype from, qsizetype to) {
        while (from < to) {
            const qsizetype until = nextGone != gone.cend() && *nextGone < to ? *nextGone : to;
            std::memcpy(out, old.constData() + from, size_t(until - from));
            out += until - from;
            from = until;
            if (until < to) {
                from = old.indexOf('\r', until) + 2;
                ++nextGone;
                shifts.push_back({from, (out - start) - from});
            }
        }
    };
    const QByteArrayView oldText(old);
    qsizetype from = 0;
    std::memcpy(out, MediaList::head.data(), size_t(MediaList::head.size()));
    out += MediaList::head.size();
    from = MediaList::head.size();
    for (const quint32 index : order) {
        const QByteArrayView name = added.at(index);
        const qsizetype place = placeOf(oldText, from, name, collation);
        copyOld(from, place);
        from = place;
        addedSpans.push_back({out - start, name.size()});
        std::memcpy(out, name.data(), size_t(name.size()));
        out += name.size();
        *out++ = '\r';
        *out++ = '\n';
        shifts.push_back({place, (out - start) - place});
    }
    copyOld(from, old.size());
    Q_ASSERT(out == transfer.constData() + transfer.size());
    order = {};
    added = {};

    // The names in byte order: the kept ones as the old index has them, moved, and the new ones
    // put among them, without sorting them all again.
    const char *const text = transfer.constData();
    auto nameAt = [text](const KnownNames::Span &span) { return QByteArrayView(text + span.offset, span.length); };
    std::sort(addedSpans.begin(), addedSpans.end(),
              [&](const KnownNames::Span &a, const KnownNames::Span &b) { return bytesLess(nameAt(a), nameAt(b)); });
    auto spans = std::make_shared<std::vector<KnownNames::Span>>();
    spans->reserve(size_t(m_list->count()) - gone.size() + addedSpans.size());
    auto nextAdded = addedSpans.cbegin();
    static const std::vector<KnownNames::Span> noIndex;
    for (const KnownNames::Span &span : m_index ? *m_index : noIndex) {
        if (std::binary_search(gone.cbegin(), gone.cend(), qsizetype(span.offset)))
            continue;
        const auto shift = std::upper_bound(shifts.cbegin(), shifts.cend(), qsizetype(span.offset),
                                            [](qsizetype at, const Shift &s) { return at < s.from; });
        const KnownNames::Span moved{span.offset + (shift == shifts.cbegin() ? 0 : (shift - 1)->by), span.length};
        for (; nextAdded != addedSpans.cend() && bytesLess(nameAt(*nextAdded), nameAt(moved)); ++nextAdded)
            spans->push_back(*nextAdded);
        spans->push_back(moved);
    }
    spans->insert(spans->end(), nextAdded, addedSpans.cend());
    addedSpans = {};
    shifts = {};
    gone = {};
    publish(std::move(transfer), std::move(spans), update);
}

void LibraryCache::publish(QByteArray transfer, size_t count, Update &update)
{
    // The names in byte order too, for finding where a name in "01" ends.
    const QByteArrayView text = QByteArrayView(transfer).sliced(MediaList::head.size());
    auto spans = std::make_shared<std::vector<KnownNames::Span>>();
    spans->reserve(count);
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype end = text.indexOf('\r', from);
        spans->push_back({MediaList::head.size() + from, end - from});
        from = end + 2;
    }
    const char *const bytes = transfer.constData();
    sortInParallel(*spans, [bytes](const KnownNames::Span &a, const KnownNames::Span &b) {
        return bytesLess(QByteArrayView(bytes + a.offset, a.length), QByteArrayView(bytes + b.offset, b.length));
    });
    publish(std::move(transfer), std::move(spans), update);
}

void LibraryCache::publish(QByteArray transfer, std::shared_ptr<std::vector<KnownNames::Span>> spans, Update &update)
{
    m_index = std::move(spans);
    update.names.emplace(transfer, m_index);
    m_list = std::make_shared<const MediaList>(std::move(transfer), qsizetype(m_index->size()));
}
