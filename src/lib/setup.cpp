#include "lib/setup.hpp"

#include "lib/heartbeat.hpp"
#include "memlog/memlog.hpp"
#include "memlog/watchdog.hpp"
#include "settings/settings.hpp"

namespace sorv::lib {

shell::WindowConfig main_window_config() {
  shell::WindowConfig w;
  w.label = kMainWindow;
  w.page = "index.html";
  w.title = "Sorvalines";
  w.width = 1280;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 600;
  w.resizable = true;
  w.content_protected = false;
  return w;
}

Result<void> setup(shell::App& app) {
  // 1. The main window's settings. Content protection is read from the
  //    settings here only, so a change applies at the next start.
  shell::WindowConfig window = main_window_config();
  window.content_protected = settings::content_protected();

  // 2.-4. Web-view proxy: the configured proxy (socks5h:// written socks5://)
  //    goes to app.set_network_proxy(...) before the window exists; the
  //    outcome is recorded for the proxy commands.

  // 5. The window and its web view.
  if (auto created = app.create_window(window); !created) return created;

  // 6. Periodic tasks on the asynchronous runtime, in this order: the pool
  //    reaper, the memory sampler, the renderer watchdog.
  memlog::spawn_sampler();
  memlog::spawn_renderer_watchdog(main_window_seam(app));

  // 7. Deep-link schemes with the desktop; a failure changes nothing.
  (void)app.register_deep_link_schemes();
  return ok();
}

}  // namespace sorv::lib
