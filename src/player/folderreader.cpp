/*
 * Lists the playable files of one folder at a time and takes a stamp by which a later look can
 * tell whether that folder changed. The constructor opens the root once, and stamp() and read()
 * resolve their relative paths against that descriptor; if the open failed, both return nothing.
 * Both build their stamps through stampOf(), so the two can be compared directly. Only the check
 * on linked files goes back to the root's path, through the FolderPaths helpers.
 */
#include "folderreader.h"

#include "mediacatalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace FolderPaths {

bool isInside(const char *canonicalPath, const QByteArray &root)
{
    const size_t rootLength = size_t(root.size());
    // The byte after the prefix must be a slash: with root "/music", "/music/a.mp3" passes, while
    // "/music2/a.mp3" and "/music" itself do not. Root "/" already ends in its slash, so there the
    // prefix alone decides.
    return std::strncmp(canonicalPath, root.constData(), rootLength) == 0
           && (canonicalPath[rootLength] == '/' || (rootLength == 1 && root[0] == '/'));
}

QByteArray canonical(const QByteArray &path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr), &std::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

QByteArray withoutTrailingSlash(QByteArray root)
{
    // Stops at one character, so "/" stays "/" and does not become an empty path.
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

} // namespace FolderPaths

namespace {

FolderStamp stampOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

FolderReader::FolderReader(const QByteArray &root)
    : m_root(FolderPaths::withoutTrailingSlash(root))
    , m_rootFd(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

FolderReader::~FolderReader()
{
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

qint64 FolderReader::nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<FolderStamp> FolderReader::stamp(const std::string &relative) const
{
    struct stat info{};
    // Not following links makes a folder that was replaced by a link count as gone, in line with
    // read(), which refuses to open one.
    if (m_rootFd < 0 || ::fstatat(m_rootFd, relative.empty() ? "." : relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return stampOf(info);
}

std::optional<FolderReader::Folder> FolderReader::read(const std::string &relative, NameBlock &files)
{
    if (m_rootFd < 0)
        return std::nullopt;
    // The root anew each time, so that its reads do not share a position.
    const int fd = ::openat(m_rootFd, relative.empty() ? "." : relative.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Taken before the entries are read: a change during the listing then leaves the folder with a
    // newer time than this stamp, where the opposite order could hide it.
    struct stat folderInfo{};
    if (::fstat(fd, &folderInfo) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // On success the stream owns fd, and closedir() closes both; on failure fd is still ours to
    // close.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    ++m_foldersRead;
    Folder folder;
    folder.stamp = stampOf(folderInfo);
    const std::string prefix = relative.empty() ? std::string() : relative + '/';
    std::string &name = m_name;
    while (const dirent *entry = ::readdir(dir)) {
        const char *const fileName = entry->d_name;
        if (fileName[0] == '.')
            continue; // hidden, and "." and ".."
        unsigned char type = entry->d_type;
        // Some file systems do not report a type with the entry, so it has to be asked for.
        if (type == DT_UNKNOWN) {
            struct stat info{};
            if (::fstatat(fd, fileName, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
        }
        if (type == DT_DIR) {
            folder.subfolders.emplace_back(fileName);
            continue;
        }
        if (type != DT_REG && type != DT_LNK)
            continue;
        const size_t length = std::strlen(fileName);
        if (!MediaCatalog::isPlayableName(QByteArrayView(fileName, qsizetype(length))) || std::memchr(fileName, '\r', length))
            continue;
        name.assign(prefix).append(fileName, length);
        if (type == DT_LNK) {
            // A link to a file counts as that file, when the file is inside the folder.
            struct stat target{};
            // Flags of 0 follow the link, so a dangling one fails here and a link to a folder is
            // not a regular file.
            if (::fstatat(fd, fileName, &target, 0) != 0 || !S_ISREG(target.st_mode))
                continue;
            // m_root is compared as it was given, less trailing slashes, so it must already be
            // canonical for linked files to be kept.
            const QByteArray resolved = FolderPaths::canonical(m_root + '/' + QByteArray(name.data(), qsizetype(name.size())));
            if (resolved.isEmpty() || !FolderPaths::isInside(resolved.constData(), m_root))
                continue;
        }
        files.add(QByteArrayView(name.data(), qsizetype(name.size())));
    }
    ::closedir(dir);
    return folder;
}
