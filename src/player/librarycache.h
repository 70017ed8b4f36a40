#pragma once

#include "commandparser.h"
#include "folderreader.h"
#include "medialist.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <optional>
#include <string>

// The media folder's list, read once and kept, with what each folder held when it was read: a
// refresh looks at each folder's identity and time and reads again only the folders that changed
// (and new subfolders), merging what they hold into the kept list. A folder whose time is within
// moments of a read may have changed again within the same tick of its clock, so it is read
// again at the next refresh, on its own. Not for more than one thread at once.
class LibraryCache
{
public:
    // A folder whose time is this close to a read's start may change again within the same tick
    // of the file system's clock (a coarse clock, and whole seconds on some file systems).
    static constexpr qint64 unsettledNs = 2'000'000'000;

    explicit LibraryCache(const QByteArray &root);

    struct Update
    {
        std::shared_ptr<const MediaList> list; // the list now
        std::optional<KnownNames> names;       // the names of the list in byte order, when it changed
        int foldersRead = 0;                   // by this refresh
    };
    // Brings the list up to date with the folder.
    Update refresh();

    std::shared_ptr<const MediaList> list() const { return m_list; }
    const QByteArray &root() const { return m_root; }
    // How many folders have been read since the start.
    int foldersRead() const { return m_foldersRead; }

    // Hands memory freed in every thread back to the system (a refresh does so itself; the old
    // list, let go of elsewhere, needs it too).
    static void giveBackMemory();

private:
    struct FolderRecord
    {
        FolderStamp stamp;
        bool settled = false;
    };
    using Folders = std::map<std::string, FolderRecord>; // by path relative to the root, "" the root

    void readAll(FolderReader &reader, qint64 startedNs, Update &update);
    void readChanges(FolderReader &reader, qint64 startedNs, Update &update);
    void record(const std::string &path, const FolderStamp &stamp, qint64 startedNs);
    // Forgets the folder and every folder below it, noting each in `dropped`.
    template<typename Dropped>
    void forget(const std::string &path, Dropped &dropped);
    // Makes `transfer` (of `count` names) the list, with its names in byte order for the commands.
    void publish(QByteArray transfer, size_t count, Update &update);
    void publish(QByteArray transfer, std::shared_ptr<std::vector<KnownNames::Span>> spansInByteOrder, Update &update);

    QByteArray m_root;
    Folders m_folders;
    std::shared_ptr<const MediaList> m_list;
    KnownNames::Index m_index; // the list's names in byte order, shared with the commands
    int m_foldersRead = 0;
};
