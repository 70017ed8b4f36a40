#pragma once

#include <QString>
#include <QStringList>

namespace basMain {

// The command line split into what Qt takes for itself (-platform, -style, -session, -display, …,
// which QApplication reads and removes when it is created) and the rest, which is the program's own.
struct SplitCommandLine
{
    QStringList own;        // the program's name first, then every argument that is not Qt's
    QString display;        // the value of -display, the X display Qt is told to open; empty when not given
    QString platform;       // the value of -platform; empty when not given
    QString error;          // a Qt option given without its value, named as typed; empty when none
};

// Qt's options are recognised as Qt reads them: one or two dashes, the value as the next argument
// ("-style" and "-stylesheet" also as "-style=NAME"). After "--" nothing is Qt's.
SplitCommandLine splitQtOptions(const QStringList &arguments);

// Whether the window system Qt will use shows anything on a screen: not the offscreen or minimal
// platforms, which tests use and which have no display to share. platform: as -platform gives it,
// else QT_QPA_PLATFORM (empty: neither names one).
bool showsOnScreen(const QString &platform);

} // namespace basMain
