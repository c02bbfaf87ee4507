// A small program on the real window shell and dispatcher with a table of
// probe commands, for the end-to-end tests of the paths the program's own
// table does not exercise on its own: async rows answered from runtime
// threads, concurrent calls, a slow async row beside sync calls.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "context/context.hpp"
#include "lib/command.hpp"
#include "shell/shell.hpp"

namespace {

using nlohmann::json;
using sorv::Result;
using namespace sorv::lib;

const Command kProbeTable[] = {
    {.name = "probe_sync",
     .sync = [](Args& a, CommandContext&) -> Result<json> {
       auto text = a.text("text");
       if (!text) return sorv::Error{text.error()};
       return json(*text);
     }},
    {.name = "probe_async",
     .async =
         [](json args, CommandContext, Reply reply) {
           Args a("probe_async", args);
           auto delay = a.optional_uint("delayMs");
           if (!delay) return reply(sorv::Error{delay.error()});
           std::this_thread::sleep_for(std::chrono::milliseconds(delay->value_or(0)));
           if (args.contains("fail")) return reply(sorv::fail(args["fail"].get<std::string>()));
           reply(args);
         }},
    {.name = "probe_async_dropped", .async = [](json, CommandContext, Reply) {}},
    {.name = "probe_emit",
     .async =
         [](json args, CommandContext ctx, Reply reply) {
           Args a("probe_emit", args);
           auto event = a.text("event");
           if (!event) return reply(sorv::Error{event.error()});
           ctx.emit(*event, args.value("payload", json(nullptr)));
           reply(json(nullptr));
         }},
};

}  // namespace

int main(int argc, char** argv) {
  sorv::shell::Builder builder;
  builder.setup([](sorv::shell::App& app) -> Result<void> {
    // SORV_PROBE_PROXY: the web view's network proxy.
    if (const char* proxy = std::getenv("SORV_PROBE_PROXY"); proxy && *proxy) {
      if (auto r = app.set_network_proxy(proxy); !r) return r;
    }
    sorv::shell::WindowConfig w;
    w.title = "Sorvalines";
    w.width = 1024;
    w.height = 700;
    return app.create_window(w);
  });
  builder.invoke_handler([](sorv::shell::App& app, const std::string& name, json args,
                            sorv::shell::Responder respond) {
    CommandContext ctx;
    ctx.emitter = [&app](const std::string& e, const json& p) { app.emit(e, p); };
    return dispatch(kProbeTable, name, std::move(args), ctx, std::move(respond));
  });
  auto app = builder.build(sorv::context::build(), argc, argv);
  if (!app) {
    std::fprintf(stderr, "shell_probe: %s\n", app.error().c_str());
    return 1;
  }
  return (*app)->run();
}
