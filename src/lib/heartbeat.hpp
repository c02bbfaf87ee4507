// The page's heartbeat (command `watchdog_heartbeat`) and the renderer
// watchdog's view of the main window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "memlog/watchdog.hpp"
#include "shell/shell.hpp"

namespace sorv::lib {

namespace watchdog_heartbeat {

// Heartbeats received so far (wraps around).
inline std::atomic<std::uint32_t> BEATS{0};

// Counts the beat, prints a line to standard error every 12th beat (from
// beat 0) and records the time in memlog::LAST_HEARTBEAT_MS.
void beat();

// The standard-error line for beat `n`, or none (only multiples of 12).
std::optional<std::string> alive_line(std::uint32_t n);

}  // namespace watchdog_heartbeat

// The watchdog's window seam over the window shell: the window "main", its
// focus and visibility as the shell last saw them, and a reload sent to the
// main loop.
std::shared_ptr<memlog::WindowSeam> main_window_seam(shell::App& app);

}  // namespace sorv::lib
