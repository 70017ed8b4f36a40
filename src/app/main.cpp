#include "app/basMain.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // A Wayland client cannot place its own window, and this one lives at the screen's top-right
    // corner: prefer X11 (XWayland) when it is there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && qgetenv("XDG_SESSION_TYPE") == "wayland")
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setOrganizationName(QStringLiteral("Quillory"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLORY_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillory.ico")));

    const auto window = basMain::Main();
    return app.exec();
}
