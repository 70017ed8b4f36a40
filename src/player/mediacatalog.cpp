/*
 * Judges which file names count as playable, puts names into listing order and turns a requested
 * name into a path that may be played. FolderReader walks the tree and NameCollation works out the
 * order, giving back indices rather than sorted names. No list is kept here between calls, and
 * resolve() looks at the file system afresh each time.
 */
#include "mediacatalog.h"

#include "decoderprobe.h"
#include "folderreader.h"
#include "namecollation.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

namespace MediaCatalog {

bool isPlayableName(QByteArrayView fileName)
{
    static constexpr std::array<std::string_view, 19> extensions{"aac", "aif", "aiff", "ape", "flac", "m4a", "m4b",
                                                                 "mka", "mp2", "mp3", "mp4", "oga", "ogg", "opus",
                                                                 "spx", "wav", "webm", "wma", "wv"};
    const qsizetype dot = fileName.lastIndexOf('.');
    // A name such as ".ogg" is all dot file and has no extension. The limit of four also keeps the
    // copy below inside `lower`: "a.webm" gives 6 - 1 - 1 = 4, which just fits.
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
    return NameCollation::instance().lessThan(a, b);
}

void sortNames(QList<QByteArray> &names)
{
    NameBlock block;
    for (const QByteArray &name : std::as_const(names))
        block.add(name);
    // The indices fit `names` because the block was filled in that same order.
    const std::vector<quint32> order = NameCollation::instance().orderOf(block);
    QList<QByteArray> sorted;
    sorted.reserve(names.size());
    for (const quint32 index : order)
        sorted.append(names.at(index));
    names = std::move(sorted);
}

QList<QByteArray> scan(const QByteArray &root)
{
    FolderReader reader(root);
    NameBlock found;
    reader.readTree(std::string(), found, [](const std::string &, const FolderStamp &) {});
    QList<QByteArray> names;
    names.reserve(qsizetype(found.size()));
    for (const quint32 index : NameCollation::instance().orderOf(found))
        names.append(found.at(index).toByteArray());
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
    // The path is later passed to stat() as a C string, which would end at the NUL and so name a
    // different file.
    if (name.contains('\0'))
        return {{}, "name contains a NUL byte"};
    if (name.startsWith('/'))
        return {{}, "absolute path"};
    // Whole parts are compared: "a/../b.ogg" is refused although it stays inside, while "a..b.ogg"
    // passes.
    if (name.split('/').contains(".."))
        return {{}, "name leaves the media folder"};

    const QByteArray inside = FolderPaths::withoutTrailingSlash(root);
    const QByteArray path = FolderPaths::canonical(inside + '/' + name);
    if (path.isEmpty()) {
        // errno must be read before any other call can overwrite it. Here it separates a file that
        // cannot be reached now from other failures.
        if (errno == EACCES)
            return {{}, "permission denied", true};
        return {{}, "no such file", errno == ENOENT || errno == ENOTDIR};
    }
    struct stat info{};
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {{}, "not a file"};
    if (!FolderPaths::isInside(path.constData(), inside))
        return {{}, "link leads outside the media folder"};
    return {path, {}};
}

QByteArray fallbackTitle(const QByteArray &name)
{
    // Without a slash lastIndexOf() gives -1, so the whole name is taken. "a/b.live.ogg" yields
    // "b.live", and ".ogg" stays as it is.
    const QByteArray fileName = name.sliced(name.lastIndexOf('/') + 1);
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot > 0 ? fileName.first(dot) : fileName;
}

} // namespace MediaCatalog
