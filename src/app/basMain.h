#pragma once

#include <memory>

class frmMain;

namespace basMain {

// Shows the splash window modally, then creates, loads and shows the main window, which it returns.
std::unique_ptr<frmMain> Main();

} // namespace basMain
