// The program's named commands, one row each. Sync rows run on the main thread
// and answer before they return; async rows run on the asynchronous runtime.
// Rows read their arguments in the documented order and call the owning
// module's plain functions.
#include <array>

#include "lib/command.hpp"

namespace sorv::lib {

namespace {

using nlohmann::json;

const std::array kCommands = {
    Command{.name = "close_flush_done",
            .sync = [](Args&, CommandContext& ctx) -> Result<json> {
              // The flag comes from the window shell, never from the page.
              ctx.flushed->exchange(true);
              return json(nullptr);
            }},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace sorv::lib
