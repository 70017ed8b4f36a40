#include "librarycache.h"

#include "namecollation.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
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

void giveBackMemory()
{
#ifdef __GLIBC__
    // The read's working memory went back to the allocator in pieces it tends to keep; a library
    // that stays loaded for days should hold only its list.
    ::malloc_trim(0);
#endif
}

} // namespace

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
    const std::vector<quint32> order = NameCollation::instance().orderOf(names);

    qsizetype size = MediaList::head.size();
    for (const NameBlock::Entry &entry : names.entries)
        size += entry.length + 2;
    // The old list goes before the new one is built, so that both are never held here at once.
    m_list.reset();
    QByteArray transfer(size, Qt::Uninitialized);
    std::vector<KnownNames::Span> spans;
    spans.reserve(order.size());
    char *const start = transfer.data();
    char *out = start;
    std::memcpy(out, MediaList::head.data(), size_t(MediaList::head.size()));
    out += MediaList::head.size();
    for (const quint32 index : order) {
        const QByteArrayView name = names.at(index);
        spans.push_back({out - start, name.size()});
        std::memcpy(out, name.data(), size_t(name.size()));
        out += name.size();
        *out++ = '\r';
        *out++ = '\n';
    }
    names = {};
    publish(std::move(transfer), std::move(spans), update);
}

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

    // Every file now in a folder read again, or in a new folder; the flag says it was listed before.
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

    std::unordered_map<std::string_view, bool> listed; // each fresh file, and whether the kept list has it
    listed.reserve(fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i)
        listed.emplace(viewOf(fresh.at(i)), false);

    // The kept list without the files that are gone.
    const QByteArray &old = m_list->transfer();
    std::vector<KnownNames::Span> kept;
    kept.reserve(size_t(m_list->count()));
    bool removed = false;
    m_list->forEachName([&](QByteArrayView name) {
        const std::string_view path = viewOf(name);
        const std::string_view folder = folderOf(path);
        if (dropped.count(folder) || reread.count(folder)) {
            const auto found = listed.find(path);
            if (found == listed.end()) {
                removed = true;
                return;
            }
            found->second = true;
        }
        kept.push_back({name.data() - old.constData(), name.size()});
    });
    NameBlock added;
    const bool noneListed = std::none_of(listed.cbegin(), listed.cend(), [](const auto &file) { return file.second; });
    if (noneListed) {
        added = std::move(fresh); // new folders only: no copy
    } else {
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (!listed[viewOf(fresh.at(i))])
                added.add(fresh.at(i));
        }
    }
    listed = {};
    fresh = {};
    if (!removed && added.size() == 0)
        return; // read again, and found as it was

    // The new files in list order, each put where it belongs among the kept ones.
    const NameCollation &collation = NameCollation::instance();
    const std::vector<quint32> order = collation.orderOf(added);
    qsizetype size = MediaList::head.size();
    for (const KnownNames::Span &span : kept)
        size += span.length + 2;
    for (const NameBlock::Entry &entry : added.entries)
        size += entry.length + 2;
    QByteArray transfer(size, Qt::Uninitialized);
    std::vector<KnownNames::Span> spans;
    spans.reserve(kept.size() + added.size());
    char *const start = transfer.data();
    char *out = start;
    auto put = [&](QByteArrayView name) {
        spans.push_back({out - start, name.size()});
        std::memcpy(out, name.data(), size_t(name.size()));
        out += name.size();
        *out++ = '\r';
        *out++ = '\n';
    };
    auto keptName = [&](const KnownNames::Span &span) { return QByteArrayView(old.constData() + span.offset, span.length); };
    std::memcpy(out, MediaList::head.data(), size_t(MediaList::head.size()));
    out += MediaList::head.size();
    auto next = kept.cbegin();
    for (const quint32 index : order) {
        const QByteArrayView name = added.at(index);
        const auto place = std::partition_point(next, kept.cend(), [&](const KnownNames::Span &span) {
            return collation.lessThan(keptName(span), name);
        });
        for (; next != place; ++next)
            put(keptName(*next));
        put(name);
    }
    for (; next != kept.cend(); ++next)
        put(keptName(*next));
    kept = {};
    added = {};
    publish(std::move(transfer), std::move(spans), update);
}

void LibraryCache::publish(QByteArray transfer, std::vector<KnownNames::Span> spans, Update &update)
{
    // The names in byte order too, for finding where a name in "01" ends.
    const char *const text = transfer.constData();
    sortInParallel(spans, [text](const KnownNames::Span &a, const KnownNames::Span &b) {
        return bytesLess(QByteArrayView(text + a.offset, a.length), QByteArrayView(text + b.offset, b.length));
    });
    const qsizetype count = qsizetype(spans.size());
    update.names.emplace(transfer, std::move(spans));
    m_list = std::make_shared<const MediaList>(std::move(transfer), count);
}
