#pragma once

#include <QString>

namespace installation {

// True when the program runs from an installation rather than from its build tree. An installed
// program's folder belongs to the system (the package manager writes it, under /usr), so nothing of
// the user's is kept there, even by a user who may write there, such as root. The build tree is told
// by the CMakeCache.txt that CMake keeps in the folder the program is built into.
bool runsInstalled(const QString &programDir);

} // namespace installation
