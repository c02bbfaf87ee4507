#include "lib/run.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "lib/close.hpp"
#include "lib/command.hpp"
#include "lib/gate.hpp"
#include "lib/setup.hpp"
#include "opener/opener.hpp"
#include "shell/render_mode.hpp"
#include "shell/shell.hpp"
#include "signer/program.hpp"

namespace sorv::lib {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<context::Context> ctx;
  bool failed = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->ctx = context::build();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it. Ends the process with status 101 when that fails.
context::Context build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::fflush(stderr);
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (job.failed || !job.ctx) {
    std::fputs("the generated Vessa `Context` panicked during creation\n", stderr);
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*job.ctx);
}

// Sync commands and close requests pass one at a time (main thread only).
CommandGate* gate = nullptr;

// The close waiter's "destroy", sent from a runtime thread: it runs on the
// main loop between two commands, never inside one's nested loop; a dialog
// still open then is ended first, as at the close request.
void destroy_between_commands(shell::App& app, const std::string& label) {
  app.post([&app, label] {
    signer::end_waiting_programs();
    gate->run([&app, label] { app.window_op_now(label, shell::WindowOp::destroy); });
  });
}

CommandContext command_context(shell::App& app, std::shared_ptr<std::atomic<bool>> flushed) {
  CommandContext ctx;
  ctx.flushed = std::move(flushed);
  ctx.emitter = [&app](const std::string& event, const nlohmann::json& payload) { app.emit(event, payload); };
  return ctx;
}

}  // namespace

int run(int argc, char** argv) {
  // Before any thread or WebKit starts: WebKit reads its rendering variables once.
  shell::apply_rendering_choice();

  shell::Builder builder;

  auto flushed = std::make_shared<std::atomic<bool>>(false);
  builder.manage(flushed);

  builder.single_instance([](shell::App& app, const std::vector<std::string>& args, const std::string&) {
    app.handle_deep_link_args(args);
    if (!app.window_exists(kMainWindow)) return;  // closing: nothing to bring back
    app.window_op(kMainWindow, shell::WindowOp::unminimize);
    app.window_op(kMainWindow, shell::WindowOp::show);
    app.window_op(kMainWindow, shell::WindowOp::focus);
  });

  builder.window_state(".window-state.json", shell::WindowStateKinds{});
  builder.deep_link();

  builder.on_window_event([](shell::App& app, const std::string& label, shell::WindowEvent event) {
    if (event != shell::WindowEvent::close_requested) return;
    // A confirmation dialog open at a close request is answered as "Cancel",
    // so its command ends; the close request, like any close that comes while
    // a command runs, is handled after it.
    signer::end_waiting_programs();
    gate->run([&app, label] {
      auto flag = app.state<std::atomic<bool>>();
      close::on_close_requested(
          flag, [&app](const std::string& name, const nlohmann::json& payload) { app.emit(name, payload); },
          close::runtime_clock(), [&app, label] { destroy_between_commands(app, label); });
    });
  });

  // Links the page did not route itself, new-window requests and a framed
  // page's top navigation leave through the external opener's checks.
  builder.on_external_navigation([](const std::string& uri) { (void)opener::open_external(uri); });

  builder.setup([](shell::App& app) { return setup(app); });

  builder.invoke_handler([](shell::App& app, const std::string& name, nlohmann::json args,
                            shell::Responder respond) {
    const Command* row = find_command(command_table(), name);
    if (!row) return false;
    if (!row->is_sync()) {
      return dispatch(command_table(), name, std::move(args),
                      command_context(app, app.state<std::atomic<bool>>()), std::move(respond));
    }
    gate->run([&app, name, args = std::move(args), respond = std::move(respond)]() mutable {
      dispatch(command_table(), name, std::move(args), command_context(app, app.state<std::atomic<bool>>()),
               std::move(respond));
    });
    return true;
  });

  context::Context ctx = build_context_on_thread();

  auto app = builder.build(std::move(ctx), argc, argv);
  if (!app) {
    std::fprintf(stderr, "[sorvalines] fatal: failed to start the application: %s\n", app.error().c_str());
    return 1;
  }
  // The application lives as long as the process: tasks on the runtime (a
  // later close waiter, the watchdog, an async command) may still reach it
  // while the process ends after the event loop.
  shell::App* application = (*app).release();  // NOLINT: process-lifetime object
  gate = new CommandGate([application](CommandGate::Job job) { application->post(std::move(job)); });  // NOLINT
  return application->run();
}

}  // namespace sorv::lib
