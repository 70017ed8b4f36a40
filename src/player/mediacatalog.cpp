#include "mediacatalog.h"

#include "decoderprobe.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace MediaCatalog {

namespace {

QString insidePrefix(const QString &canonicalRoot)
{
    return canonicalRoot.endsWith(u'/') ? canonicalRoot : canonicalRoot + u'/';
}

bool isInside(const QString &canonicalPath, const QString &canonicalRoot)
{
    return canonicalPath.startsWith(insidePrefix(canonicalRoot));
}

} // namespace

bool isPlayableName(QStringView fileName)
{
    static const QStringList extensions = QStringLiteral(
        "aac aif aiff ape flac m4a m4b mka mp2 mp3 mp4 oga ogg opus spx wav webm wma wv").split(u' ');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return false;
    const QStringView extension = fileName.sliced(dot + 1);
    return DecoderProbe::isDecodable(extension) && std::any_of(extensions.cbegin(), extensions.cend(), [extension](const QString &known) {
        return extension.compare(known, Qt::CaseInsensitive) == 0;
    });
}

QList<QByteArray> scan(const QString &canonicalRoot)
{
    const QString prefix = insidePrefix(canonicalRoot);
    QList<QByteArray> names;
    QDirIterator it(canonicalRoot, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!isPlayableName(info.fileName()))
            continue;
        if (info.isSymLink() && !isInside(info.canonicalFilePath(), canonicalRoot))
            continue;
        const QString path = info.filePath();
        if (!path.startsWith(prefix))
            continue;
        const QByteArray name = QFile::encodeName(path.sliced(prefix.size()));
        if (name.contains('\r'))
            continue;
        names.append(name);
    }
    std::sort(names.begin(), names.end());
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

Resolution resolve(const QString &canonicalRoot, const QByteArray &name)
{
    if (name.isEmpty())
        return {{}, "empty name"};
    if (name.contains('\0'))
        return {{}, "name contains a NUL byte"};
    const QString relative = QFile::decodeName(name);
    if (relative.startsWith(u'/'))
        return {{}, "absolute path"};
    if (relative.split(u'/').contains(QStringLiteral("..")))
        return {{}, "name leaves the media folder"};

    const QFileInfo info(insidePrefix(canonicalRoot) + relative);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return {{}, "no such file"};
    if (!QFileInfo(canonical).isFile())
        return {{}, "not a file"};
    if (!isInside(canonical, canonicalRoot))
        return {{}, "link leads outside the media folder"};
    return {canonical, {}};
}

QByteArray fallbackTitle(const QByteArray &name)
{
    const QByteArray fileName = name.sliced(name.lastIndexOf('/') + 1);
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot > 0 ? fileName.first(dot) : fileName;
}

} // namespace MediaCatalog
