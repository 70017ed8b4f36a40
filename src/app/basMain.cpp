#include "app/basMain.h"

#include "app/Installation.h"
#include "app/frmSplash.h"
#include "connection/SettingsStore.h"
#include "playlist/PlaylistStore.h"
#include "ui/Dialogs.h"
#include "ui/frmMain.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace basMain {

std::unique_ptr<frmMain> Main()
{
    {
        frmSplash splash;
        splash.exec();
    }

    static QtDialogs dialogs;
    static QSettingsStore store;
    static PlaylistStore playlists(PlaylistStore::defaultPath());
    frmMainServices services;
    services.dialogs = &dialogs;
    services.settings = &store;
    services.programDir = QCoreApplication::applicationDirPath();
    services.fallbackDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    services.installed = installation::runsInstalled(services.programDir);
    services.playlistStore = &playlists;

    auto window = std::make_unique<frmMain>(services);
    window->Form_Load();
    window->show();
    dialogs.setParent(window.get());
    return window;
}

} // namespace basMain
