#pragma once

#include "nameblock.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

// What tells a folder's state: which folder it is and when its entries last changed. Any file
// added, removed or renamed in it, and any subfolder made or removed, changes its time.
struct FolderStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;

    friend bool operator==(const FolderStamp &, const FolderStamp &) = default;
};

// Reads the media folder one folder at a time, relative to its root, never more than two
// descriptors open however deep. Hidden files and folders are skipped, linked folders are not
// entered, links that lead outside the root are skipped, and names with a carriage return are
// left out since they cannot travel as one list line. Not for more than one thread at once.
class FolderReader
{
public:
    // `root` without a trailing slash, in the file system's bytes.
    explicit FolderReader(const QByteArray &root);
    ~FolderReader();
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    bool isOpen() const { return m_rootFd >= 0; }

    // The stamp of the folder at `relative` ("" for the root); none when it is gone or no folder.
    std::optional<FolderStamp> stamp(const std::string &relative) const;

    struct Folder
    {
        FolderStamp stamp;
        std::vector<std::string> subfolders; // their names, not yet entered
    };
    // Reads one folder: its playable files go to `files` as paths relative to the root. None
    // when it cannot be opened.
    std::optional<Folder> read(const std::string &relative, NameBlock &files);

    // Reads the folder at `relative` and everything below it, calling `found(path, stamp)` for
    // each folder read.
    template<typename Found>
    void readTree(const std::string &relative, NameBlock &files, Found found)
    {
        std::vector<std::string> pending{relative};
        while (!pending.empty()) {
            const std::string folder = std::move(pending.back());
            pending.pop_back();
            std::optional<Folder> read = this->read(folder, files);
            if (!read)
                continue;
            found(folder, read->stamp);
            for (std::string &name : read->subfolders)
                pending.push_back(folder.empty() ? std::move(name) : folder + '/' + name);
        }
    }

    // How many folders have been read so far.
    int foldersRead() const { return m_foldersRead; }

    // When a read began, as the file system's clock counts.
    static qint64 nowNs();

private:
    QByteArray m_root;
    int m_rootFd = -1;
    int m_foldersRead = 0;
    std::string m_name; // scratch for one file's path
};

namespace FolderPaths {

// True when `canonicalPath` lies inside `root` (both canonical).
bool isInside(const char *canonicalPath, const QByteArray &root);
// The canonical form of `path`; empty when it does not resolve.
QByteArray canonical(const QByteArray &path);
QByteArray withoutTrailingSlash(QByteArray root);

} // namespace FolderPaths
