#include "lib/heartbeat.hpp"

#include <cstdio>
#include <mutex>

#include <gio/gio.h>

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

// The window shell's application ends a moment after its event loop; the
// watchdog's task goes on until the process exits. The seam stops touching the
// application once it shuts down (the "shutdown" signal comes before it is
// destroyed), and a question in flight finishes before shutdown goes on.
struct Lifetime {
  std::mutex mutex;
  bool closed = false;
};

class MainWindowSeam final : public memlog::WindowSeam {
 public:
  MainWindowSeam(shell::App& app, std::shared_ptr<Lifetime> life) : app_(app), life_(std::move(life)) {}
  bool exists() override {
    std::lock_guard lock(life_->mutex);
    return !life_->closed && app_.window_exists(kMainWindow);
  }
  std::optional<bool> focused() override {
    std::lock_guard lock(life_->mutex);
    if (life_->closed) return std::nullopt;
    return app_.window_focused(kMainWindow);
  }
  std::optional<bool> visible() override {
    std::lock_guard lock(life_->mutex);
    if (life_->closed) return std::nullopt;
    return app_.window_visible(kMainWindow);
  }
  void reload() override {
    std::lock_guard lock(life_->mutex);
    if (!life_->closed) app_.window_op(kMainWindow, shell::WindowOp::reload);
  }

 private:
  shell::App& app_;
  std::shared_ptr<Lifetime> life_;
};

}  // namespace

std::shared_ptr<memlog::WindowSeam> main_window_seam(shell::App& app) {
  auto life = std::make_shared<Lifetime>();
  if (GApplication* gapp = g_application_get_default()) {
    // The seam (and so `life`) is held by the watchdog's task for the rest of
    // the process, so the handler's pointer stays valid.
    g_signal_connect(gapp, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                       auto* l = static_cast<Lifetime*>(data);
                       std::lock_guard lock(l->mutex);
                       l->closed = true;
                     }),
                     life.get());
  }
  return std::make_shared<MainWindowSeam>(app, std::move(life));
}

}  // namespace sorv::lib
