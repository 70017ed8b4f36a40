#pragma once

#include <memory>
#include <optional>

class frmMain;
class QApplication;

namespace basMain {

// Reads the command line before anything is shown. Empty when the program is to start; otherwise the
// exit code to end with, once --help or --version has been printed (0) or a wrong argument explained
// on stderr (2). Needs no display.
std::optional<int> readCommandLine(int argc, char *argv[]);

// Connects to the window system. When no display can be opened the program ends here with exit code 1
// and one line on stderr that names DISPLAY and WAYLAND_DISPLAY.
std::unique_ptr<QApplication> openDisplay(int &argc, char *argv[]);

// Shows the splash window modally, then creates, loads and shows the main window, which it returns,
// and offers it to the desktop's media controls.
std::unique_ptr<frmMain> Main();

} // namespace basMain
