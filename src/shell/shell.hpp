// The window shell: our application layer on GTK 3 + WebKitGTK 4.1.
//
// It owns the process's GtkApplication (single instance over the session
// bus), the one window per label with its web view, the custom URI scheme that
// serves the embedded files, the page's command channel and named events,
// deep links, and window-state persistence.
//
// Threading: everything is main-thread only unless a method says otherwise.
// The thread-safe operations send a message to the GTK main loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/context.hpp"
#include "core/reply_value.hpp"
#include "core/result.hpp"

namespace sorv::shell {

// The page is served at vessa://localhost/ (a secure, CORS-enabled scheme).
inline constexpr const char* kScheme = "vessa";
inline constexpr const char* kRootUrl = "vessa://localhost/";

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";  // opened at the application's root address
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  // Exclusion from screen capture. GTK 3 offers no way to do this on X11 or
  // Wayland: the flag is accepted and kept, and has no effect.
  bool content_protected = false;
};

// Operations sent to a window through the main loop.
enum class WindowOp { unminimize, show, focus, destroy, reload };

// Window events given to the window-event handler.
enum class WindowEvent { close_requested };

// Which window properties the window-state file keeps.
struct WindowStateKinds {
  bool size = true;
  bool position = true;
  bool maximized = true;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = true;
};

// The one reply of a page call: a JSON value or an error text. Thread-safe:
// may be called from any thread, once.
using Responder = std::function<void(Result<ReplyValue>)>;

class App;

// The handler of the program's named commands: answers false when it does not
// know `name` (the shell then answers "command <name> not found"); otherwise it
// owns `respond` and calls it exactly once, now or later from any thread.
using InvokeHandler = std::function<bool(App& app, const std::string& name, nlohmann::json args,
                                         Responder respond)>;
using SetupHook = std::function<Result<void>(App& app)>;
// Runs in the first instance with the argument list (argv[0] first) and the
// working directory of a later launch.
using SingleInstanceCallback =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;
using WindowEventHandler = std::function<void(App& app, const std::string& label, WindowEvent event)>;
// Receives an http(s) address the main window does not show itself (a link
// to another origin, a new-window request); main thread.
using ExternalNavigationHandler = std::function<void(const std::string& uri)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Application-managed state, reachable later through App::state<T>().
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_[std::type_index(typeid(T))] = std::move(value);
    return *this;
  }
  // Single-instance hand-off: later launches reach `callback` in the first
  // instance and exit with status 0.
  Builder& single_instance(SingleInstanceCallback callback);
  // Window-state persistence in the per-user data directory under `file_name`.
  Builder& window_state(std::string file_name, WindowStateKinds kinds = {});
  // Deep links for the context's schemes: "deep-link://new-url" events and
  // `plugin:deep-link|get_current`.
  Builder& deep_link();
  Builder& on_window_event(WindowEventHandler handler);
  // Without it, such addresses are dropped.
  Builder& on_external_navigation(ExternalNavigationHandler handler);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);

  // Builds the application (initialises GTK and the GtkApplication). `argv` is
  // this launch's argument list (deep links of the first launch are read from it).
  Result<std::unique_ptr<App>> build(context::Context ctx, int argc, char** argv);

 private:
  friend class App;
  std::map<std::type_index, std::shared_ptr<void>> state_;
  SingleInstanceCallback single_instance_;
  bool single_instance_set_ = false;
  std::optional<std::pair<std::string, WindowStateKinds>> window_state_;
  bool deep_link_ = false;
  WindowEventHandler window_event_;
  ExternalNavigationHandler external_navigation_;
  SetupHook setup_;
  InvokeHandler invoke_;
};

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop until the last window is gone; answers the exit status.
  // The setup hook runs once when the loop is ready (first instance only).
  int run();

  const context::Context& context() const;

  template <class T>
  std::shared_ptr<T> state() const {
    auto it = state_map().find(std::type_index(typeid(T)));
    if (it == state_map().end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // --- main thread -------------------------------------------------------
  // The web view's network proxy ("socks5://host:port", "http://..."); call
  // before create_window. Answers an error when a window already exists.
  Result<void> set_network_proxy(const std::string& url);
  // Creates the window and its web view and loads the page.
  Result<void> create_window(const WindowConfig& config);
  // Registers the deep-link schemes with the desktop (a desktop entry in the
  // user's applications folder, then xdg-mime and update-desktop-database).
  // Those programs run in the background; their failures are not reported.
  Result<void> register_deep_link_schemes();

  // Sends `op` to window `label` now. Main thread only.
  void window_op_now(const std::string& label, WindowOp op);

  // --- any thread ----------------------------------------------------------
  // Runs `fn` on the main loop.
  void post(std::function<void()> fn);
  // Delivers a named event to every listener of the page (payload sent as JSON).
  void emit(const std::string& event, const nlohmann::json& payload);
  // Sends `op` to window `label`; does nothing when there is no such window.
  void window_op(const std::string& label, WindowOp op);
  bool window_exists(const std::string& label) const;
  bool window_focused(const std::string& label) const;
  bool window_visible(const std::string& label) const;
  // The content-protection flag the window was created with.
  bool window_content_protected(const std::string& label) const;
  // Deep links found among `args` (by the context's schemes) become the
  // current links and go to the page as "deep-link://new-url".
  void handle_deep_link_args(const std::vector<std::string>& args);
  // The current deep links (the launch links until a later launch brings new ones).
  std::optional<std::vector<std::string>> current_deep_links() const;

  Impl& impl() { return *impl_; }

 private:
  const std::map<std::type_index, std::shared_ptr<void>>& state_map() const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorv::shell
