#include "lib/heartbeat.hpp"

#include <cstdio>

#include "lib/setup.hpp"
#include "memlog/memlog.hpp"

namespace sorv::lib {

namespace watchdog_heartbeat {

std::optional<std::string> alive_line(std::uint32_t n) {
  if (n % 12 != 0) return std::nullopt;
  return "[heartbeat] renderer IPC alive (beat " + std::to_string(n) + ")";
}

void beat() {
  const std::uint32_t n = BEATS.fetch_add(1);
  if (auto line = alive_line(n)) {
    std::fprintf(stderr, "%s\n", line->c_str());
    std::fflush(stderr);
  }
  memlog::LAST_HEARTBEAT_MS.store(memlog::wall_clock_ms());
}

}  // namespace watchdog_heartbeat

namespace {

class MainWindowSeam final : public memlog::WindowSeam {
 public:
  explicit MainWindowSeam(shell::App& app) : app_(app) {}
  bool exists() override { return app_.window_exists(kMainWindow); }
  std::optional<bool> focused() override { return app_.window_focused(kMainWindow); }
  std::optional<bool> visible() override { return app_.window_visible(kMainWindow); }
  void reload() override { app_.window_op(kMainWindow, shell::WindowOp::reload); }

 private:
  shell::App& app_;
};

}  // namespace

std::shared_ptr<memlog::WindowSeam> main_window_seam(shell::App& app) {
  return std::make_shared<MainWindowSeam>(app);
}

}  // namespace sorv::lib
