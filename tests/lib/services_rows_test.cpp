// The desktop-service rows of the command table: argument names and order,
// and the heartbeat's counter, time stamp and standard-error lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/command.hpp"
#include "lib/heartbeat.hpp"
#include "memlog/memlog.hpp"

namespace sorv::lib {
namespace {

using nlohmann::json;

// The sink writes to the local out, so use this only for rows that answer before dispatch returns.
// The three fallback texts keep an unknown command, a missing answer and a real error apart.
std::string answer_of(const std::string& name, const json& args) {
  CommandContext ctx;
  ctx.flushed = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::string> out;
  const bool known = dispatch(command_table(), name, args, ctx, [&](Result<ReplyValue> r) {
    out = r ? "ok: " + reply_text(r.value()) : "error: " + r.error();
  });
  if (!known) return "not found";
  return out.value_or("no answer");
}

TEST(ServiceRows, ArgumentsAreReadByNameAndInOrder) {
  // No side effects: every call below fails before the operation runs.
  struct Case {
    const char* command;
    const char* args;
    const char* key;  // the key the error must name
  };
  // Near misses in spelling are deliberate: open_external wants url and is given uri,
  // open_lightning the other way round, and suggested_name does not count as suggestedName.
  const Case cases[] = {
      {"set_file_logging", R"({"enabled":"true"})", "enabled"},
      {"set_file_logging", R"({})", "enabled"},
      {"set_content_protected", R"({"enabled":1})", "enabled"},
      {"write_log", R"({"message":null})", "message"},
      {"open_external", R"({"uri":"https://example.com/"})", "url"},
      {"open_lightning", R"({"url":"lightning:lnbc1"})", "uri"},
      {"save_image", R"({})", "base64"},  // base64 is read before suggestedName
      {"save_image", R"({"base64":"","suggested_name":"x.png"})", "suggestedName"},
      {"copy_image", R"({"base64":5})", "base64"},
  };
  for (const auto& c : cases) {
    const std::string got = answer_of(c.command, json::parse(c.args));
    const std::string want = std::string("error: invalid args `") + c.key + "` for command `" + c.command + "`";
    // Only the start of the message is compared, up to the command name, because the reason after
    // it differs between a missing key and a wrong type.
    EXPECT_EQ(got.rfind(want, 0), 0u) << c.command << " " << c.args << " -> " << got;
  }
  EXPECT_EQ(answer_of("Watchdog_Heartbeat", json::object()), "not found");
}

// Beats are numbered from 0, so 25 calls cover 0 to 24, and the multiples of 12 among them give
// three lines.
TEST(ServiceRows, HeartbeatCountsStampsAndAnnouncesEveryTwelfthBeat) {
  watchdog_heartbeat::BEATS = 0;
  const std::uint64_t before = memlog::wall_clock_ms();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(answer_of("watchdog_heartbeat", json::object()), "ok: null");
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[heartbeat] renderer IPC alive (beat 0)\n"
            "[heartbeat] renderer IPC alive (beat 12)\n"
            "[heartbeat] renderer IPC alive (beat 24)\n");
  EXPECT_EQ(watchdog_heartbeat::BEATS.load(), 25u);
  // The stamp must lie between a clock reading taken before the first beat and one taken now, so
  // no fixed time is needed.
  EXPECT_GE(memlog::LAST_HEARTBEAT_MS.load(), before);
  EXPECT_LE(memlog::LAST_HEARTBEAT_MS.load(), memlog::wall_clock_ms());

  // The counter wraps around.
  watchdog_heartbeat::BEATS = 0xFFFFFFFFu;
  // 0xFFFFFFFF is the largest 32-bit value, so one more beat brings the counter to 0.
  watchdog_heartbeat::beat();
  EXPECT_EQ(watchdog_heartbeat::BEATS.load(), 0u);
}

}  // namespace
}  // namespace sorv::lib
