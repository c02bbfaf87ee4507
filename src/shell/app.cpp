// The GTK / WebKitGTK glue of the window shell.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "core/paths.hpp"
#include "shell/bridge.hpp"
#include "shell/deep_link.hpp"
#include "shell/page_root.hpp"
#include "shell/scheme.hpp"
#include "shell/shell.hpp"
#include "shell/window_state.hpp"

namespace sorv::shell {

namespace {

// Deleter for GPtr: dropping the pointer gives up one GObject reference, not the object itself, so
// a GPtr must be built from a reference that the code owns. Wrapping a borrowed pointer would take
// away somebody else's reference.
struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// Set in Builder::build(), so build() has to run on the thread that later runs the GTK loop. Until
// then it holds the id of no thread and on_main_thread() is false everywhere.
std::thread::id g_main_thread;

// g_signal_connect for a captureless lambda (a plain function, so the
// lambda's commas never meet a macro).
template <class F>
gulong on_signal(gpointer instance, const char* signal, F handler, gpointer data) {
  // The unary plus turns the lambda into a plain function pointer, so a lambda with captures fails
  // to compile here. No destroy notifier is passed: `data` stays owned by the caller and must live
  // as long as the handler can fire.
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(+handler), data, nullptr,
                               GConnectFlags(0));
}

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// Queues `fn` on the default main context (thread-safe; never runs inline).
void post_main(std::function<void()> fn) {
  using Fn = std::function<void()>;
  // A C callback carries one pointer, so the function travels in a heap box. Ownership passes to
  // the source's destroy notifier, which frees the box after the call and also when the source is
  // removed without having run.
  auto box = std::make_unique<Fn>(std::move(fn));
  // Functions posted here share one priority, so they run in the order they were queued.
  // window_op() followed by emit() therefore keeps that order on the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<Fn*>(p))();
        // One shot: keeping the source would call the function again on each loop turn.
        return G_SOURCE_REMOVE;
      },
      box.release(), [](gpointer p) { std::unique_ptr<Fn> drop(static_cast<Fn*>(p)); });
}

// A page call's pending reply: the WebKit reply object and the script context
// its value is created in. Released on the main thread.
struct ReplyBox {
  // Both are references this box owns; they are taken in the constructor and given back in the
  // destructor.
  WebKitScriptMessageReply* reply;
  JSCContext* js;

  ReplyBox(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  // A copy would release the same two references a second time. Sharing goes through a shared_ptr
  // instead.
  ReplyBox(const ReplyBox&) = delete;
  ReplyBox& operator=(const ReplyBox&) = delete;
  ~ReplyBox() {
    // Captures the two raw pointers by value and not `this`: when the release is posted, the box
    // is already gone by the time it runs.
    auto release = [r = reply, c = js] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    };
    if (on_main_thread()) {
      release();
    } else {
      // The last owner may be a worker thread that dropped its responder, while the WebKit and
      // script objects belong to the main thread.
      post_main(release);
    }
  }

  // Call on the main thread. Success and failure both go back as one encoded string through the
  // normal return path, so the page has to decode the text to tell them apart.
  void send(const Result<ReplyValue>& answer) {
    std::string text = bridge::encode_reply(answer);
    GPtr<JSCValue> value(jsc_value_new_string(js, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

// Builds the callback that answers a page call from whichever thread finishes the work. On the
// main thread the reply goes out at once, elsewhere it is queued through post_main().
Responder make_responder(std::shared_ptr<ReplyBox> box) {
  return [box = std::move(box)](Result<ReplyValue> answer) mutable {
    // Moving the box out makes a second call of the same responder find null and do nothing. A
    // copy of the responder made earlier holds its own pointer, so this guard works per copy.
    std::shared_ptr<ReplyBox> b = std::move(box);
    if (!b) return;
    if (on_main_thread()) {
      b->send(answer);
      return;
    }
    post_main([b = std::move(b), answer = std::move(answer)]() mutable {
      b->send(answer);
      // Drops this reference right after sending, on the main thread, instead of leaving it to the
      // destruction of the queued closure.
      b.reset();
    });
  };
}

// The length of a script string in UTF-16 units, read in the script engine
// without copying the text out.
std::optional<std::size_t> string_units(JSCValue* value) {
  // Borrowed from the value, so it is not wrapped in a GPtr.
  JSCContext* js = jsc_value_get_context(value);
  // The length of -1 says that the source text is NUL-terminated. The evaluated result is a
  // function, which is then called with the string as its argument.
  GPtr<JSCValue> length_of(jsc_context_evaluate(js, "(s) => s.length", -1));
  if (!length_of || !jsc_value_is_function(length_of.get())) return std::nullopt;
  // The arguments are type and value pairs, and G_TYPE_NONE ends the list.
  GPtr<JSCValue> length(jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  const double units = jsc_value_to_double(length.get());
  // Written as a negated comparison so that NaN, which fails every comparison, is rejected along
  // with negative numbers before the cast to an unsigned type.
  if (!(units >= 0)) return std::nullopt;
  return static_cast<std::size_t>(units);
}

// Resolves the running binary through its /proc link. An empty string means the link could not be
// read; register_deep_link_schemes() turns that into an error.
std::string exe_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Folds ASCII letters whatever the locale: "My App" becomes "my app", and the bytes of non-ASCII
// UTF-8 characters stay as they are.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

}  // namespace

// Signal handlers receive the raw address of this record, so it must not move. It lives behind a
// unique_ptr, and moving that pointer into the `windows` map leaves the address unchanged.
struct ShellWindow {
  std::string label;
  WindowConfig config;
  GtkWidget* window = nullptr;    // owned by GTK
  WebKitWebView* view = nullptr;  // child of window
  // Our own reference to the manager; the view gets the same manager as a construction property.
  GPtr<WebKitUserContentManager> ucm;
  // Last known state for saving. Size and position are those of the normal window, not of the
  // maximized or fullscreen one; visibility and decoration are read afresh in save_state().
  window_state::State tracked;
  // Set once the state has been handled by a close or destroy path, so that the "destroy" handler
  // does not save again when the window is already hidden.
  bool state_saved = false;
  App::Impl* impl = nullptr;
};

// A copy of a window's facts that other threads can read under the mutex, since GTK itself may be
// asked on the main thread only.
struct Snapshot {
  bool focused = false;
  bool visible = false;
  bool content_protected = false;
};

// State behind App. Signal handlers and posted functions get its raw address, and apart from
// `snapshots` and `links`, which have the mutex, its changing members are used on the main thread
// without a lock.
struct App::Impl {
  App* self = nullptr;
  context::Context ctx;
  std::map<std::type_index, std::shared_ptr<void>> state;
  SingleInstanceCallback single_instance;
  // Kept apart from the callback because it also selects the application flags: an empty callback
  // still asks for single-instance behaviour.
  bool single_instance_set = false;
  std::optional<std::pair<std::string, WindowStateKinds>> window_state;
  bool deep_link = false;
  WindowEventHandler window_event;
  ExternalNavigationHandler external_navigation;
  SetupHook setup;
  InvokeHandler invoke;

  GPtr<GtkApplication> gapp;
  WebKitWebContext* web = nullptr;  // the default context, not owned
  bool web_ready = false;
  bool automation = false;
  std::optional<std::string> proxy;
  // Made once per Impl. It is put into the page's start script, and on_call() requires it back
  // with a call, so a message without it is refused.
  std::string key = bridge::make_key();
  bridge::EventRegistry events;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;
  bool setup_done = false;
  // A non-zero value takes precedence over the status that g_application_run() returns.
  int status = 0;
  // Empty until states() first needs it; afterwards this copy, not the file, is what gets read and
  // updated.
  std::optional<window_state::File> saved_states;
  std::vector<std::string> argv;  // this launch's argument list

  mutable std::mutex mutex;  // guards snapshots and links
  std::map<std::string, Snapshot> snapshots;
  std::optional<std::vector<std::string>> links;

  // --- helpers (main thread) ---
  void update_snapshot(ShellWindow& w) {
    std::lock_guard lock(mutex);
    // Creates the entry on first use. Having an entry is what window_exists() reports, so the
    // first update also announces the window to other threads.
    auto& s = snapshots[w.label];
    s.focused = gtk_window_is_active(GTK_WINDOW(w.window));
    s.visible = gtk_widget_get_visible(w.window);
    s.content_protected = w.config.content_protected;
  }

  // Nothing is returned when the facility is off or there is no data directory. Callers treat both
  // alike: no state is loaded and none is saved.
  std::optional<std::filesystem::path> state_path() const {
    if (!window_state) return std::nullopt;
    auto dir = paths::app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / window_state->first;
  }

  // Loads the file on first use and hands out the cached copy by reference. save_state() changes
  // one label in it and writes the whole, which keeps the entries of other windows.
  window_state::File& states() {
    if (!saved_states) {
      auto path = state_path();
      saved_states = path ? window_state::load(*path) : window_state::File{};
    }
    return *saved_states;
  }

  // Combines the tracked geometry with live visibility and decoration, so it has to run while the
  // GTK window still exists, and before it is hidden if the saved visibility is to be true.
  void save_state(ShellWindow& w) {
    auto path = state_path();
    if (!path) return;
    window_state::State s = w.tracked;
    s.visible = gtk_widget_get_visible(w.window);
    s.decorated = gtk_window_get_decorated(GTK_WINDOW(w.window));
    states()[w.label] = window_state::filter(s, window_state->second);
    // A failed save is reported on stderr and does not stop the window from closing.
    if (auto r = window_state::save(*path, states()); !r) {
      std::fprintf(stderr, "[shell] window state: %s\n", r.error().c_str());
    }
  }

  // Passes an address to the registered opener; a null address or an absent handler drops it
  // silently.
  void hand_out(const char* uri) {
    if (uri && external_navigation) external_navigation(uri);
  }
  void ensure_web_context();
  Result<void> apply_proxy();
  void on_call(ShellWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
  Result<nlohmann::json> shell_command(ShellWindow& w, const std::string& name, const nlohmann::json& args);
  void emit_main(const std::string& event, const nlohmann::json& payload, const std::optional<bridge::Target>& to);
  void window_op_main(const std::string& label, WindowOp op);
  int command_line(GApplicationCommandLine* cmdline);
};

// --- Builder ---------------------------------------------------------------

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::single_instance(SingleInstanceCallback callback) {
  // With an empty callback a later launch still ends up at the first instance, but its arguments
  // are dropped there.
  single_instance_ = std::move(callback);
  single_instance_set_ = true;
  return *this;
}
Builder& Builder::window_state(std::string file_name, WindowStateKinds kinds) {
  window_state_ = std::make_pair(std::move(file_name), kinds);
  return *this;
}
Builder& Builder::deep_link() {
  deep_link_ = true;
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  // Installing a handler changes closing: the close request is then vetoed, and the window stays
  // until the handler has it destroyed through a window operation.
  window_event_ = std::move(handler);
  return *this;
}
Builder& Builder::on_external_navigation(ExternalNavigationHandler handler) {
  external_navigation_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

// Moves the stored callbacks and state out of the builder, so one builder serves one build. Each
// failure is returned before an App exists.
Result<std::unique_ptr<App>> Builder::build(context::Context ctx, int argc, char** argv) {
  g_main_thread = std::this_thread::get_id();
  // Checked up front because the identifier becomes the application's name on the session bus,
  // which has a fixed syntax.
  if (!g_application_id_is_valid(ctx.identifier.c_str())) {
    return fail("invalid application identifier: " + ctx.identifier);
  }
  // Both names are set before GTK initializes, since the toolkit picks up the program name at that
  // point.
  g_set_prgname(lower(ctx.product_name).c_str());
  g_set_application_name(ctx.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize GTK (no display)");

  auto impl = std::make_unique<App::Impl>();
  impl->ctx = std::move(ctx);
  impl->state = std::move(state_);
  impl->single_instance = std::move(single_instance_);
  impl->single_instance_set = single_instance_set_;
  impl->window_state = std::move(window_state_);
  impl->deep_link = deep_link_;
  impl->window_event = std::move(window_event_);
  impl->external_navigation = std::move(external_navigation_);
  impl->setup = std::move(setup_);
  impl->invoke = std::move(invoke_);
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  // Automation is switched on when the variable is set and not empty. The flag decides both the
  // context's setup and how views are constructed.
  impl->automation = inspector && *inspector;

  // Copied into strings we own, because run() needs writable pointers to them later.
  impl->argv.assign(argv, argv + argc);
  if (impl->deep_link) {
    std::vector<std::string> args(argv, argv + argc);
    auto found = deep_link::extract(args, impl->ctx.deep_link_schemes);
    // Left unset when the launch carries no link, so that the page's query answers null and not an
    // empty array.
    if (!found.empty()) impl->links = std::move(found);
  }

  // Without the single-instance facility every launch is its own instance.
  GApplicationFlags flags = impl->single_instance_set
                                ? G_APPLICATION_HANDLES_COMMAND_LINE
                                : GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE);
  impl->gapp.reset(gtk_application_new(impl->ctx.identifier.c_str(), flags));
  if (!impl->gapp) return fail("failed to create the application");

  // Registering on the session bus decides whether this launch is the first
  // instance or hands over to it (in run()).
  GError* error = nullptr;
  // Done here and not left to run(), so that a registration failure comes back as an ordinary
  // error of build().
  if (!g_application_register(G_APPLICATION(impl->gapp.get()), nullptr, &error)) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("failed to register the application: " + why);
  }

  auto app = std::make_unique<App>(std::move(impl));
  // Must be filled in before run(): the setup hook, the invoke handler and the window callbacks
  // are called with *self.
  app->impl().self = app.get();
  return app;
}

// --- App -------------------------------------------------------------------

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
App::~App() = default;

const context::Context& App::context() const { return impl_->ctx; }
const std::map<std::type_index, std::shared_ptr<void>>& App::state_map() const { return impl_->state; }

// Runs in the first instance, both for its own launch and for command lines forwarded by later
// ones. The return value becomes the exit status of the launch that sent the command line.
int App::Impl::command_line(GApplicationCommandLine* cmdline) {
  if (g_application_command_line_get_is_remote(cmdline)) {
    // A later launch: hand its arguments and working directory over.
    gint argc = 0;
    // The array and its strings are ours to free, hence the copy into std::string and the
    // g_strfreev() right after it.
    gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    // The working directory can be null; the callback then gets an empty string.
    if (single_instance) single_instance(*self, args, cwd ? cwd : "");
    return 0;
  }
  if (setup_done) return 0;
  // Set before the hook runs, so a command line arriving while setup is still busy cannot start it
  // a second time.
  setup_done = true;
  if (setup) {
    auto r = setup(*self);
    if (!r) {
      std::fprintf(stderr, "[sorvalines] fatal: failed to set up the application: %s\n", r.error().c_str());
      // Recorded as well as returned, so that run() reports 1 whatever status the quitting
      // application gives back.
      status = 1;
      g_application_quit(G_APPLICATION(gapp.get()));
      return 1;
    }
  }
  return 0;
}

// Blocks until the application ends. In a later launch under single instance, g_application_run()
// forwards the arguments to the first instance and returns without running setup here.
int App::run() {
  on_signal(impl_->gapp.get(), "command-line",
                   ([](GApplication*, GApplicationCommandLine* cmdline, gpointer data) -> int {
                     return static_cast<App::Impl*>(data)->command_line(cmdline);
                   }),
                   impl_.get());
  // The launch's argument list goes to the running instance with the
  // command line (a later launch hands it over this way).
  std::vector<char*> argv;
  // These pointers borrow from impl_->argv, which must not change until g_application_run()
  // returns.
  for (auto& a : impl_->argv) argv.push_back(a.data());
  // The terminator is not counted in the argument count: two arguments give three entries here and
  // a count of 2 below.
  argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(impl_->gapp.get()), static_cast<int>(impl_->argv.size()), argv.data());
  return impl_->status != 0 ? impl_->status : status;
}

// The web context: our scheme, its security flags and, under WebDriver, automation.
void App::Impl::ensure_web_context() {
  if (web_ready) return;
  // Both set_network_proxy() and create_window() come through here. The flag keeps the scheme and
  // the automation signal from being registered twice on the shared default context.
  web_ready = true;
  web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(
      web, kScheme,
      +[](WebKitURISchemeRequest* request, gpointer data) {
        auto* impl = static_cast<App::Impl*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto served = scheme::serve(impl->ctx, path ? path : "/");
        if (!served) {
          // A path that cannot be served ends the request with an error instead of a response. The
          // request keeps its own copy of the error, so ours is freed.
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
          return;
        }
        // The body moves to the heap so that the stream can read it without another copy after
        // this handler returns. The data pointer is taken from the heap string because a short
        // std::string keeps its text inside the object, where a move changes the address.
        auto body = std::make_unique<std::string>(std::move(served->body));
        gsize size = body->size();
        const char* data_ptr = body->data();
        GBytes* bytes = g_bytes_new_with_free_func(
            data_ptr, size, [](gpointer p) { std::unique_ptr<std::string> drop(static_cast<std::string*>(p)); },
            body.release());
        GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        // The stream holds its own reference; the string is freed when the last one goes.
        g_bytes_unref(bytes);
        GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
        webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", served->content_type.c_str());
        // Without a policy the header is left out entirely instead of being sent empty.
        if (!served->content_security_policy.empty()) {
          soup_message_headers_replace(headers, "Content-Security-Policy", served->content_security_policy.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response.get());
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Both registrations happen before the first view exists, so the first page already loads under
  // them.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    on_signal(
        web, "automation-started",
        ([](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          auto* impl = static_cast<App::Impl*>(data);
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, impl->ctx.product_name.c_str());
          unsigned major = 0, minor = 0, micro = 0;
          // Parts that are missing stay 0: "2.10" gives 2, 10, 0, and "2.10.3-beta" gives 2, 10,
          // 3.
          std::sscanf(impl->ctx.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
          webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                              static_cast<guint64>(micro));
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          // An automation session drives the view the application already has; no extra window is
          // made for it.
          on_signal(session, "create-web-view",
                           ([](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                             auto* impl = static_cast<App::Impl*>(data);
                             auto it = impl->windows.find("main");
                             if (it == impl->windows.end()) {
                               if (impl->windows.empty()) return nullptr;
                               // Without a "main" window the first label in sort order is taken,
                               // as the map is ordered.
                               it = impl->windows.begin();
                             }
                             return it->second->view;
                           }),
                           impl);
        }),
        this);
  }
}

// Needs `web`, so ensure_web_context() has to come first. Without a proxy it changes nothing and
// succeeds.
Result<void> App::Impl::apply_proxy() {
  if (!proxy) return ok();
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(web);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy->c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  // The data manager works from its own copy of the settings.
  webkit_network_proxy_settings_free(settings);
  return ok();
}

// Has to precede create_window(). The checks come before any change, so a refused call leaves the
// previous proxy setting in place.
Result<void> App::set_network_proxy(const std::string& url) {
  if (!impl_->windows.empty()) return fail("the web-view proxy must be set before the window is created");
  if (url.empty()) return fail("empty proxy URL");
  impl_->ensure_web_context();
  impl_->proxy = url;
  return impl_->apply_proxy();
}

// The order matters: script and command channel first, because the view takes its content manager
// at construction; then view, window and saved state; then signals; then the load. The error
// returns all come before the record enters the `windows` map, so a failed call leaves no entry
// there.
Result<void> App::create_window(const WindowConfig& config) {
  if (config.label.empty()) return fail("window label is empty");
  // The label is the key of the windows, the snapshots and the saved states, so a duplicate would
  // mix two windows up.
  if (impl_->windows.count(config.label)) return fail("a window labelled " + config.label + " already exists");
  impl_->ensure_web_context();

  auto w = std::make_unique<ShellWindow>();
  w->label = config.label;
  w->config = config;
  w->impl = impl_.get();

  // The page globals and the command channel, top frame of our own content only.
  w->ucm.reset(webkit_user_content_manager_new());
  std::string source = bridge::init_script(impl_->key, config.label, config.label);
  // The page root is added as a pattern next to the fixed one, so the script also runs when the
  // page is loaded from that address. The list ends with a null pointer.
  const std::string root_pattern = page_pattern(page_root());
  const gchar* allow[] = {"vessa://localhost/*", root_pattern.c_str(), nullptr};
  // Injected at document start, so the globals exist before the page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(w->ucm.get(), script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm.get(), bridge::kHandlerName,
                                                                             nullptr)) {
    return fail("failed to register the command channel");
  }
  // The handler name is the signal's detail, so this connection sees messages for that one name
  // only.
  std::string signal = std::string("script-message-with-reply-received::") + bridge::kHandlerName;
  on_signal(w->ucm.get(), signal.c_str(),
                   ([](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* win = static_cast<ShellWindow*>(data);
                     win->impl->on_call(*win, value, reply);
                     // TRUE tells WebKit that the message is taken care of, even though the reply
                     // may be sent later by a responder.
                     return TRUE;
                   }),
                   w.get());

  // Built through g_object_new() because these properties can be set at construction only. The
  // automation flag must match the context's, or the session could not drive this view.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->web, "user-content-manager",
                                         w->ucm.get(), "is-controlled-by-automation",
                                         impl_->automation ? TRUE : FALSE, nullptr));
  if (!w->view) return fail("failed to create the web view");

  w->window = gtk_application_window_new(impl_->gapp.get());
  if (!w->window) {
    // The view still has its floating reference, as no container has taken it. Sinking makes that
    // reference ours, and the unref then frees the view.
    g_object_ref_sink(w->view);
    g_object_unref(w->view);
    return fail("failed to create the window");
  }
  GtkWindow* gw = GTK_WINDOW(w->window);
  gtk_window_set_title(gw, config.title.c_str());
  gtk_window_set_default_size(gw, config.width, config.height);
  // One positive minimum is enough: 800 by 0 limits the width and leaves the height without a
  // limit.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(gw, config.resizable);
  // The icon must be exactly 32 by 32 RGBA pixels, which is 4096 bytes with rows of 128. Any other
  // size, including an empty icon, means that no icon is set.
  if (impl_->ctx.icon_rgba.size() == 32 * 32 * 4) {
    // The bytes are borrowed and not copied, so the context's icon data has to stay unchanged
    // while the icon is in use.
    GBytes* bytes = g_bytes_new_static(impl_->ctx.icon_rgba.data(), impl_->ctx.icon_rgba.size());
    GPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    g_bytes_unref(bytes);
    if (icon) gtk_window_set_icon(gw, icon.get());
  }
  // The container takes over the view's floating reference; from here on the view lives and dies
  // with the window.
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  // Showing the window later does not show its children, so the view is made visible separately.
  gtk_widget_show(GTK_WIDGET(w->view));

  // Restore the kept state.
  bool show = true;
  if (impl_->window_state) {
    auto& states = impl_->states();
    if (auto it = states.find(config.label); it != states.end()) {
      // Filtered on reading as well as on saving, because the file may hold kinds that are not
      // enabled in this run.
      const auto s = window_state::filter(it->second, impl_->window_state->second);
      // Seeds the tracked state, so a window that opens maximized and is closed that way keeps its
      // earlier normal size.
      w->tracked = s;
      if (s.width && s.height) {
        // A saved width of 500 with a minimum of 800 opens at 800.
        gtk_window_set_default_size(gw, std::max(*s.width, config.min_width), std::max(*s.height, config.min_height));
      }
      if (s.x && s.y) {
        // Only onto a monitor that still exists.
        GdkDisplay* display = gdk_display_get_default();
        int n = display ? gdk_display_get_n_monitors(display) : 0;
        // A missing saved size falls back to the configured one, so the overlap test has a full
        // rectangle. With one monitor 1920 wide, a saved x of 2000 does not overlap and the window
        // manager places the window; an x of 1900 does overlap and is restored.
        GdkRectangle want{*s.x, *s.y, s.width.value_or(config.width), s.height.value_or(config.height)};
        for (int i = 0; i < n; ++i) {
          GdkRectangle area;
          gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
          if (gdk_rectangle_intersect(&want, &area, nullptr)) {
            gtk_window_move(gw, *s.x, *s.y);
            break;
          }
        }
      }
      if (s.decorated) gtk_window_set_decorated(gw, *s.decorated);
      // Comes after size and position, so that leaving the maximized state returns to the restored
      // geometry.
      if (s.maximized && *s.maximized) gtk_window_maximize(gw);
      if (s.fullscreen && *s.fullscreen) gtk_window_fullscreen(gw);
      if (s.visible && !*s.visible) show = false;
    }
  }

  on_signal(w->window, "delete-event", ([](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<ShellWindow*>(data);
                     auto* impl = win->impl;
                     if (!impl->window_event) {  // no handler: close as usual
                       // Saved here, while the window is still visible; by the time "destroy" runs
                       // it may be hidden and would be stored as such.
                       if (impl->window_state) impl->save_state(*win);
                       win->state_saved = true;
                       // FALSE lets GTK go on to destroy the window, which runs the "destroy"
                       // handler below.
                       return FALSE;
                     }
                     // A copy, because the handler may destroy the window at once with
                     // window_op_now(), which frees `win` and its label.
                     std::string label = win->label;
                     impl->window_event(*impl->self, label, WindowEvent::close_requested);
                     return TRUE;  // the handler decides when the window goes
                   }),
                   w.get());
  on_signal(w->window, "configure-event",
                   ([](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<ShellWindow*>(data);
                     GdkWindow* gdk = gtk_widget_get_window(widget);
                     GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
                     // Geometry reported while maximized or fullscreen is skipped. Storing it
                     // would make the full-screen size the window's normal size at the next start.
                     if (!(st & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
                       int width = 0, height = 0, x = 0, y = 0;
                       gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
                       gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
                       win->tracked.width = width;
                       win->tracked.height = height;
                       win->tracked.x = x;
                       win->tracked.y = y;
                     }
                     return FALSE;
                   }),
                   w.get());
  on_signal(w->window, "window-state-event",
                   ([](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                     auto* win = static_cast<ShellWindow*>(data);
                     // The event carries the complete new state, so leaving a state is recorded as
                     // false just as entering it is recorded as true.
                     win->tracked.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     win->tracked.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     win->impl->update_snapshot(*win);
                     return FALSE;
                   }),
                   w.get());
  // One captureless lambda serves both notifications; each update rereads the whole snapshot, so
  // it does not matter which property changed.
  auto refresh = [](GObject*, GParamSpec*, gpointer data) {
    auto* win = static_cast<ShellWindow*>(data);
    win->impl->update_snapshot(*win);
  };
  on_signal(w->window, "notify::is-active", refresh, w.get());
  on_signal(w->window, "notify::visible", refresh, w.get());
  on_signal(w->window, "destroy", ([](GtkWidget*, gpointer data) {
                     auto* win = static_cast<ShellWindow*>(data);
                     auto* impl = win->impl;
                     // Copied first: erasing the map entry at the end deletes `win` and the label
                     // inside it.
                     std::string label = win->label;
                     // Covers windows destroyed by a route that did not save already, such as the
                     // application shutting down.
                     if (impl->window_state && !win->state_saved) impl->save_state(*win);
                     {
                       std::lock_guard lock(impl->mutex);
                       impl->snapshots.erase(label);
                     }
                     // Events are delivered to the "main" window alone, so its listeners have no
                     // receiver once it is gone.
                     if (label == "main") impl->events.clear();
                     // The view goes with the window; drop our record last.
                     impl->windows.erase(label);
                   }),
                   w.get());

  // The page scans QR codes with the camera: a camera-only request of our own
  // content is granted; a request that includes the microphone, every other
  // permission request and any request of foreign content is refused.
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // The address checked is that of the view's current page. A view without an address counts as
  // foreign and is refused.
  on_signal(w->view, "permission-request", [](WebKitWebView* view, WebKitPermissionRequest* request, gpointer) -> gboolean {
    const char* uri = webkit_web_view_get_uri(view);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && uri && bridge::is_local_content(uri) &&
        webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
        !webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
    webkit_permission_request_deny(request);
    return TRUE;
  }, nullptr);

  // Navigation policy: the main frame shows only our own content. WebKit
  // asks about a navigation before it tells which frame navigates, so a
  // navigation is checked by scheme first and, once its response shows it is
  // the main frame's document, by origin; http(s) addresses go to the
  // external opener and the page stays where it is. New windows are never
  // opened here.
  on_signal(w->view, "decide-policy",
            [](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) -> gboolean {
              auto* win = static_cast<ShellWindow*>(data);
              switch (type) {
                case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                  WebKitNavigationAction* action =
                      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                  // Returning FALSE leaves the decision to WebKit's default handling; TRUE says
                  // that it has been made here.
                  if (bridge::any_frame_navigation(uri ? uri : "") == bridge::Navigation::allow) return FALSE;
                  webkit_policy_decision_ignore(decision);
                  return TRUE;
                }
                case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                  WebKitNavigationAction* action =
                      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                  webkit_policy_decision_ignore(decision);
                  if (bridge::main_frame_navigation(uri ? uri : "") == bridge::Navigation::external) {
                    win->impl->hand_out(uri);
                  }
                  return TRUE;
                }
                case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                  // Responses for subresources and inner frames pass here; the origin rule applies
                  // to the main document only.
                  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
                  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
                  const auto verdict = bridge::main_frame_navigation(uri ? uri : "");
                  if (verdict == bridge::Navigation::allow) return FALSE;
                  // Ignoring the response keeps the current page in place, whether or not the
                  // address is then handed out.
                  webkit_policy_decision_ignore(decision);
                  if (verdict == bridge::Navigation::external) win->impl->hand_out(uri);
                  return TRUE;
                }
                default:
                  return FALSE;
              }
            },
            w.get());
  // A main-frame load of another origin that fails before any response (an
  // unreachable host) shows no error page in place of ours; an http(s)
  // address still goes to the external opener.
  on_signal(w->view, "load-failed",
            [](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) -> gboolean {
              auto* win = static_cast<ShellWindow*>(data);
              const auto verdict = bridge::main_frame_navigation(uri ? uri : "");
              // Failures of our own content keep WebKit's normal error handling.
              if (verdict == bridge::Navigation::allow) return FALSE;
              // Refusing a response in "decide-policy" makes the load fail as interrupted, after
              // the address was already handed out there. Without this test the external opener
              // would be called twice; cancelled loads are left out too.
              const bool interrupted =
                  g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                  g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
              if (verdict == bridge::Navigation::external && !interrupted) win->impl->hand_out(uri);
              return TRUE;
            },
            w.get());
  // window.open asks for a new view directly: none is made; an http(s)
  // address goes to the external opener.
  on_signal(w->view, "create",
            [](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
              auto* win = static_cast<ShellWindow*>(data);
              const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
              if (bridge::main_frame_navigation(uri ? uri : "") == bridge::Navigation::external) {
                win->impl->hand_out(uri);
              }
              return nullptr;
            },
            w.get());

  // A new document (reload, navigation) or a lost renderer takes the page's
  // callbacks with it: its listeners go too, so no event reaches a callback
  // id that the next document hands out again.
  on_signal(w->view, "load-changed", [](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* win = static_cast<ShellWindow*>(data);
    // Commit is the moment the new document replaces the old one. Clearing earlier would cut off a
    // page that is still showing, and clearing later could remove listeners the new page has just
    // added.
    if (event == WEBKIT_LOAD_COMMITTED && win->label == "main") win->impl->events.clear();
  }, w.get());
  on_signal(w->view, "web-process-terminated", [](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* win = static_cast<ShellWindow*>(data);
    if (win->label == "main") win->impl->events.clear();
  }, w.get());

  std::string url(page_root());
  // "index.html" is loaded as the bare root address; another page, say "about.html", is appended
  // to the root.
  if (config.page != "index.html") url += config.page;
  webkit_web_view_load_uri(w->view, url.c_str());

  // The move on the next line empties `w`, while the object itself stays at this address.
  ShellWindow& ref = *w;
  impl_->windows.emplace(config.label, std::move(w));
  // Shown only after the record is in the map, so code triggered by showing can find the window by
  // its label.
  if (show) gtk_widget_show(ref.window);
  // Also needed for a window that stays hidden: without it window_exists() could report false for
  // a window that was created.
  impl_->update_snapshot(ref);
  return ok();
}

// Takes one page call through type, size, key and origin checks, then sends "plugin:" commands to
// shell_command() and the rest to the invoke handler. A failed check answers the page at once and
// ends the call.
void App::Impl::on_call(ShellWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Holds references to the reply and its context, because the answer may come long after this
  // handler has returned.
  auto box = std::make_shared<ReplyBox>(reply, jsc_value_get_context(value));
  auto refuse = [&] { box->send(fail("command channel: call refused")); };
  if (!jsc_value_is_string(value)) return refuse();
  // The size is known before the text is copied out of the script value:
  // every UTF-16 unit takes at least one byte in UTF-8.
  if (auto units = string_units(value); !units || *units > bridge::kMaxMessageBytes) {
    return box->send(fail("command channel: message too large"));
  }
  g_autofree char* text = jsc_value_to_string(value);
  // Only a view into `text`, which is freed on return, so the message has to be parsed within this
  // function.
  std::string_view message = text ? std::string_view(text) : std::string_view();
  // Size, key and nesting depth are checked before anything is parsed.
  if (auto checked = bridge::check_message(message, key); !checked) return box->send(Error{checked.error()});
  auto call = bridge::parse_call(message);
  // Compares the key from the parsed call itself, in addition to the check made on the raw text.
  if (!call || !bridge::key_matches(call->key, key)) return refuse();
  // The key alone is not enough: the view must be showing our own content at this moment. A view
  // without an address is refused.
  const char* uri = webkit_web_view_get_uri(w.view);
  bool local = uri && bridge::is_local_content(uri);
  if (!local) return refuse();

  // A prefix test: rfind() starting at 0 can match only at the beginning. "plugin:event|listen" is
  // handled here, while a plain command name goes to the application.
  if (call->cmd.rfind("plugin:", 0) == 0) {
    if (!context::shell_command_allowed(ctx, w.label, local, call->cmd)) {
      return box->send(fail("command " + call->cmd + " not allowed"));
    }
    auto answer = shell_command(w, call->cmd, call->args);
    if (!answer) return box->send(Error{answer.error()});
    return box->send(ReplyValue(std::move(*answer)));
  }
  Responder respond = make_responder(box);
  // Leaves the responder as the owner, so the WebKit reply is released as soon as the responder is
  // dropped. `refuse` uses `box` and must not be called after this.
  box.reset();
  bool handled = invoke && invoke(*self, call->cmd, std::move(call->args), respond);
  // `respond` was passed on but still works here, since a handler that returns false has not
  // answered. The command name is still intact because only the arguments were moved.
  if (!handled) respond(fail("command " + call->cmd + " not found"));
}

// Runs the built-in commands synchronously on the main thread; the result becomes the page's
// reply. Argument errors name the argument and the command.
Result<nlohmann::json> App::Impl::shell_command(ShellWindow&, const std::string& name, const nlohmann::json& args) {
  auto text_arg = [&](const char* k) -> Result<std::string> {
    auto it = args.find(k);
    if (it == args.end() || !it->is_string()) {
      return fail("invalid args `" + std::string(k) + "` for command `" + name + "`: expected a string");
    }
    return it->get<std::string>();
  };
  if (name == "plugin:event|listen") {
    auto event = text_arg("event");
    if (!event) return fail(event.error());
    if (!bridge::valid_event_name(*event)) return fail("invalid event name: " + *event);
    // An absent or null target keeps the default-constructed one.
    bridge::Target target;
    if (auto t = args.find("target"); t != args.end() && !t->is_null()) {
      auto parsed = bridge::parse_target(*t);
      if (!parsed) return fail(parsed.error());
      target = *parsed;
    }
    auto h = args.find("handler");
    if (h == args.end() || !h->is_number_unsigned()) {
      // Accepts non-negative integers however the JSON value stores them; -1, 1.5 and "3" are
      // refused.
      if (!(h != args.end() && h->is_number_integer() && h->get<std::int64_t>() >= 0)) {
        return fail("invalid args `handler` for command `" + name + "`: expected a callback id");
      }
    }
    return nlohmann::json(events.listen(*event, target, h->get<std::uint64_t>()));
  }
  if (name == "plugin:event|unlisten") {
    auto event = text_arg("event");
    if (!event) return fail(event.error());
    auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_integer() || id->get<std::int64_t>() < 0) {
      return fail("invalid args `eventId` for command `" + name + "`: expected an event id");
    }
    events.unlisten(*event, static_cast<std::uint32_t>(id->get<std::int64_t>()));
    return nlohmann::json(nullptr);
  }
  if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    auto event = text_arg("event");
    if (!event) return fail(event.error());
    if (!bridge::valid_event_name(*event)) return fail("invalid event name: " + *event);
    // Left empty for a plain emit, which means no target restriction is passed on; emit_to must
    // bring a target.
    std::optional<bridge::Target> to;
    if (name == "plugin:event|emit_to") {
      auto t = args.find("target");
      if (t == args.end()) return fail("invalid args `target` for command `" + name + "`: missing");
      auto parsed = bridge::parse_target(*t);
      if (!parsed) return fail(parsed.error());
      to = *parsed;
    }
    auto p = args.find("payload");
    // Called directly and not posted, as page calls already arrive on the main thread. A missing
    // payload is delivered as null.
    emit_main(*event, p == args.end() ? nlohmann::json(nullptr) : *p, to);
    return nlohmann::json(nullptr);
  }
  if (name == "plugin:deep-link|get_current") {
    // The links can be replaced from another thread through handle_deep_link_args().
    std::lock_guard lock(mutex);
    if (!deep_link || !links) return nlohmann::json(nullptr);
    return nlohmann::json(*links);
  }
  return fail("command " + name + " not found");
}

void App::Impl::emit_main(const std::string& event, const nlohmann::json& payload,
                          const std::optional<bridge::Target>& to) {
  auto it = windows.find("main");
  // Without a "main" window the event is dropped; it is not kept for a window created later.
  if (it == windows.end()) return;
  auto listeners = events.matching(event, to);

  if (listeners.empty()) return;
  std::string text = bridge::delivery(event, payload, listeners);
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // The text reaches the script as the variable `m` and is not spliced into the source, so its
  // quotes and line breaks need no escaping.
  g_variant_dict_insert(&dict, "m", "s", text.c_str());
  // The result is a floating reference, which the call below takes over.
  GVariant* args = g_variant_dict_end(&dict);
  webkit_web_view_call_async_javascript_function(
      it->second->view,
      "const i = window.__VESSA_INTERNALS__; if (i && typeof i.__deliver === 'function') i.__deliver(m);", -1,
      args, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        // Completing the call gives us ownership of the value or the error, and both are released
        // here.
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);  // an emission the page could not take is dropped
      },
      nullptr);
}

void App::post(std::function<void()> fn) { post_main(std::move(fn)); }

void App::emit(const std::string& event, const nlohmann::json& payload) {
  // Event and payload are copied into the closure, so the caller's objects may go away. Delivery
  // is deferred even when the caller is on the main thread.
  post_main([impl = impl_.get(), event, payload] { impl->emit_main(event, payload, std::nullopt); });
}

void App::Impl::window_op_main(const std::string& label, WindowOp op) {
  auto it = windows.find(label);
  // A label that is gone is ignored, which can well happen when the operation waited in the queue
  // while the window closed.
  if (it == windows.end()) return;
  ShellWindow& w = *it->second;
  switch (op) {
    case WindowOp::unminimize: gtk_window_deiconify(GTK_WINDOW(w.window)); break;
    case WindowOp::show: gtk_widget_show(w.window); break;
    case WindowOp::focus: gtk_window_present(GTK_WINDOW(w.window)); break;
    case WindowOp::reload: webkit_web_view_reload(w.view); break;
    case WindowOp::destroy:
      // Kept while the window is still shown (destroying hides it first).
      if (window_state) save_state(w);
      // Must be set before the destroy call, whose "destroy" handler reads it and then deletes the
      // record; `w` is invalid after that line.
      w.state_saved = true;
      gtk_widget_destroy(w.window);
      break;
  }
}

// Acts before returning, so it has to be called on the main thread; window_op() is the variant for
// other threads.
void App::window_op_now(const std::string& label, WindowOp op) { impl_->window_op_main(label, op); }

void App::window_op(const std::string& label, WindowOp op) {
  post_main([impl = impl_.get(), label, op] { impl->window_op_main(label, op); });
}

// Reads the snapshots and not the `windows` map, since the map is used on the main thread without
// a lock.
bool App::window_exists(const std::string& label) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->snapshots.count(label) > 0;
}
bool App::window_focused(const std::string& label) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->snapshots.find(label);
  // An unknown label reads as false, here and in the two queries below.
  return it != impl_->snapshots.end() && it->second.focused;
}
bool App::window_visible(const std::string& label) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->snapshots.find(label);
  return it != impl_->snapshots.end() && it->second.visible;
}
bool App::window_content_protected(const std::string& label) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->snapshots.find(label);
  return it != impl_->snapshots.end() && it->second.content_protected;
}

void App::handle_deep_link_args(const std::vector<std::string>& args) {
  if (!impl_->deep_link) return;
  auto found = deep_link::extract(args, impl_->ctx.deep_link_schemes);
  // Arguments without a link leave the previously stored links as they were.
  if (found.empty()) return;
  {
    // The links are stored before the event is queued, so a page that reacts by asking for the
    // current links gets the new ones. The lock covers just the assignment.
    std::lock_guard lock(impl_->mutex);
    impl_->links = found;
  }
  emit(kDeepLinkEvent, nlohmann::json(found));
}

// Reading does not clear the links: the same ones are returned until a later launch brings others.
std::optional<std::vector<std::string>> App::current_deep_links() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->links;
}

// Writes a desktop entry for the running binary and then makes it the default handler for the
// schemes. Success means the entry was written; what the background tools did is not known to the
// caller.
Result<void> App::register_deep_link_schemes() {
  if (!impl_->deep_link || impl_->ctx.deep_link_schemes.empty()) return ok();
  auto base = paths::local_data_dir();
  if (!base) return fail("no data directory");
  std::string exe = exe_path();
  if (exe.empty()) return fail("cannot find the executable");
  auto dir = *base / "applications";
  std::error_code ec;
  // An existing directory is not an error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("mkdir: " + ec.message());
  // The same name is the file name and the id given to xdg-mime, so the two must stay equal:
  // "Example" gives "example-handler.desktop".
  std::string name = lower(impl_->ctx.product_name) + "-handler.desktop";
  {
    // The file is overwritten on each call, which updates the path if the binary has moved. The
    // block closes it before the tools start to read it.
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << deep_link::desktop_entry(impl_->ctx.product_name, exe, impl_->ctx.deep_link_schemes);
    if (!out) return fail("write desktop entry");
  }
  // xdg-mime and update-desktop-database may be slow or missing: run them in
  // the background, one after the other, and drop their outcome.
  std::vector<std::vector<std::string>> commands;
  for (const auto& s : impl_->ctx.deep_link_schemes) {
    // One command per scheme: a scheme "foo" is registered as x-scheme-handler/foo.
    commands.push_back({"xdg-mime", "default", name, "x-scheme-handler/" + s});
  }
  commands.push_back({"update-desktop-database", dir.string()});
  // The thread owns the command list and uses nothing of App, so it may outlive it. Being
  // detached, it does not hold up process exit.
  std::thread([commands = std::move(commands)] {
    for (const auto& c : commands) {
      std::vector<char*> argv;
      // GLib wants non-const pointers but does not write through them; they borrow from `c`, which
      // outlives the call.
      for (const auto& a : c) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      GError* error = nullptr;
      // Waits for the child to finish, which is what keeps the commands in order and the database
      // update last.
      g_spawn_sync(nullptr, argv.data(), nullptr,
                   GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, nullptr, nullptr, nullptr, &error);
      // A program that cannot be started gives an error here; it is freed and the loop goes on to
      // the next command.
      if (error) g_error_free(error);
    }
  }).detach();
  return ok();
}

}  // namespace sorv::shell
