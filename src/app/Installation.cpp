/*
 * Decides by a single file lookup, so a folder that doesn't exist counts as installed.
 */
#include "app/Installation.h"

#include <QDir>
#include <QFileInfo>

namespace installation {

bool runsInstalled(const QString &programDir)
{
    return !QFileInfo(QDir(programDir).filePath(QStringLiteral("CMakeCache.txt"))).isFile();
}

} // namespace installation
