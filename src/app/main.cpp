#include "app/QtOptions.h"
#include "app/SingleInstance.h"
#include "app/basMain.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillory"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillory"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    basMain::SplitCommandLine qtOptions;
    if (const auto exitCode = basMain::readCommandLine(argc, argv, &qtOptions))
        return *exitCode;
    // A second start on this display raises the first and ends here, having touched none of its files.
    // Without a screen (the offscreen platform of tests) there is no display to share.
    std::unique_ptr<SingleInstance> instance;
    if (basMain::showsOnScreen(qtOptions.platform)) {
        instance = std::make_unique<SingleInstance>(
            qtOptions.display.isEmpty() ? SingleInstance::displayFromEnvironment() : qtOptions.display);
        if (const auto exitCode = basMain::claimDisplay(*instance))
            return *exitCode;
    }

    // A Wayland client cannot place its own window, and this one lives at the screen's top-right
    // corner: prefer X11 (XWayland) when it is there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && qgetenv("XDG_SESSION_TYPE") == "wayland")
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    const auto app = basMain::openDisplay(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLORY_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillory.ico")));

    const auto window = basMain::Main(instance.get());
    return app->exec();
}
