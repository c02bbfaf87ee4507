// The setup hook: runs once on the main thread when the event loop is ready,
// before any window exists. It creates the main window and starts the
// program's periodic tasks.
#pragma once

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace sorv::lib {

inline constexpr const char* kMainWindow = "main";

// The main window's fixed settings (content protection is filled in by setup).
shell::WindowConfig main_window_config();

// Answers the window shell's error when the window cannot be created.
Result<void> setup(shell::App& app);

}  // namespace sorv::lib
