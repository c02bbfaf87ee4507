#include "lib/setup.hpp"

#include <iostream>

#include "lib/heartbeat.hpp"
#include "logger/logger.hpp"
#include "memlog/memlog.hpp"
#include "memlog/watchdog.hpp"
#include "proxy/proxy.hpp"
#include "relay/pool.hpp"
#include "settings/settings.hpp"
#include "shell/render_mode.hpp"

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
  // The rendering choice made at start, for whoever reads the debug log.
  (void)logger::write_log("[setup] " + shell::describe(shell::rendering_choice()));

  // 1. The main window's settings. Content protection is read from the
  //    settings here only, so a change applies at the next start.
  shell::WindowConfig window = main_window_config();
  window.content_protected = settings::content_protected();

  // 2. Web-view proxy: the configured SOCKS5 proxy, written "socks5://"
  //    (the web view lets a SOCKS5 proxy resolve names anyway). Any other
  //    URL leaves the web view without a proxy.
  bool webview_proxied = false;
  if (auto configured = proxy::current_proxy()) {
    auto webview = proxy::webview_proxy(*configured);
    if (!webview) {
      std::cerr << ("[setup] invalid proxy URL for webview: " + webview.error() + "\n");
    } else if (auto set = app.set_network_proxy(*webview); set) {
      webview_proxied = true;
    } else {
      std::cerr << ("[setup] could not set the webview proxy: " + set.error() + "\n");
    }
  }
  // 3. Recorded for proxy_webview_unprotected.
  proxy::set_webview_proxied(webview_proxied);
  // 4. Warn when the kill-switch is on but the web view goes out directly.
  if (proxy::proxy_webview_unprotected()) {
    std::cerr << "[setup] WARNING: proxy is required (or its config failed to load) but the WebView "
                 "could not be proxied — non-relay traffic (images, embeds, JS relay sockets) would go "
                 "out directly this session; publishes are blocked.\n";
  }

  // 5. The window and its web view.
  if (auto created = app.create_window(window); !created) return created;

  // 6. Periodic tasks on the asynchronous runtime, in this order: the pool
  //    reaper, the memory sampler, the renderer watchdog.
  relay::spawn_pool_reaper();
  memlog::spawn_sampler();
  memlog::spawn_renderer_watchdog(main_window_seam(app));

  // 7. Deep-link schemes with the desktop; a failure changes nothing.
  (void)app.register_deep_link_schemes();
  return ok();
}

}  // namespace sorv::lib
