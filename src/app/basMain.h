#pragma once

#include <memory>
#include <optional>

class frmMain;
class QApplication;
class SingleInstance;

namespace basMain {

struct SplitCommandLine;

// Reads the command line before anything is shown. Empty when the program is to start; otherwise the
// exit code to end with, once --help or --version has been printed (0) or a wrong argument explained
// on stderr (2). Qt's own options are no mistake: they are left for QApplication. Needs no display.
// *qtOptions, when given, gets what the command line tells Qt.
std::optional<int> readCommandLine(int argc, char *argv[], SplitCommandLine *qtOptions = nullptr);

// Connects to the window system. When no display can be opened the program ends here with exit code 1
// and one line on stderr that names DISPLAY and WAYLAND_DISPLAY.
std::unique_ptr<QApplication> openDisplay(int &argc, char *argv[]);

// Decides, before anything else is made, whether this start is the first Quillory on its display.
// Empty when it is (or when that cannot be told, which is said on stderr); otherwise the exit code to
// end with, once the running one has been asked to raise its window (0) or did not answer (1).
std::optional<int> claimDisplay(SingleInstance &instance);

// Shows the splash window modally, then creates, loads and shows the main window, which it returns,
// and offers it to the desktop's media controls. From the start, later starts on this display
// (through instance, if given) raise the window, and SIGTERM, SIGINT, SIGHUP and the session
// manager's logout end the run as Exit's Yes does.
std::unique_ptr<frmMain> Main(SingleInstance *instance);

} // namespace basMain
