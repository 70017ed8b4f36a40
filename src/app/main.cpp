#include "app/basMain.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillory"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillory"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    if (const auto exitCode = basMain::readCommandLine(argc, argv))
        return *exitCode;

    // A Wayland client cannot place its own window, and this one lives at the screen's top-right
    // corner: prefer X11 (XWayland) when it is there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && qgetenv("XDG_SESSION_TYPE") == "wayland")
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    const auto app = basMain::openDisplay(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLORY_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillory.ico")));

    const auto window = basMain::Main();
    return app->exec();
}
