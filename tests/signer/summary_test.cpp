// The event summary shown before signing, and its one-line preview.
#include <gtest/gtest.h>

#include <string>

#include "signer/summary.hpp"

using nlohmann::json;
using sorv::signer::event_summary;
using sorv::signer::summary_preview;
using sorv::signer::truncate;

namespace {

const std::string kTail = "\n\nApprove only actions you actually asked for.";

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(SignerSummary, TruncateCountsCharactersAndFlattensLineFeeds) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      {"a\nb\r\nc", 10, "a b\r c"},
      {"a\nbcd", 2, "a \u2026"},
      // Three bytes per character: cut after two characters, not two bytes.
      {"\u65e5\u672c\u8a9e", 2, "\u65e5\u672c\u2026"},
      {"\U0001F600\U0001F600", 1, "\U0001F600\u2026"},
      {"\U0001F600\U0001F600", 2, "\U0001F600\U0001F600"},
      {"abc", 0, "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(truncate(c.text, c.n), c.expected);
  }
}

TEST(SignerSummary, DescriptionLinesByKind) {
  const std::string pk = repeat("ab", 32);
  const std::string e1 = repeat("1", 64), e2 = repeat("2", 64);
  struct Case {
    const char* what;
    std::uint16_t kind;
    std::string event;  // JSON text
    std::string line;
  } cases[] = {
      {"profile name from tag beats content", 0,
       R"({"content":"{\"name\":\"inner\"}","tags":[["name","Tagged"]]})",
       "Update your profile (name: Tagged)."},
      {"profile name from content", 0, R"({"content":"{\"name\":\"Alice\"}"})",
       "Update your profile (name: Alice)."},
      {"profile name not truncated", 0, R"({"tags":[["name",")" + repeat("x", 300) + R"("]]})",
       "Update your profile (name: " + repeat("x", 300) + ")."},
      {"profile content not json", 0, R"({"content":"hello"})", "Update your profile."},
      {"profile empty name", 0, R"({"content":"{\"name\":\"\"}"})", "Update your profile."},
      {"profile name tag without value is skipped", 0,
       R"({"tags":[["name"],["name",5],["name","Second"]]})",
       "Update your profile (name: Second)."},
      {"contact list", 3, "{}", "Update who you follow (contact list)."},
      {"deletion of six targets", 5,
       R"({"tags":[["e",")" + e1 + R"("],["k","1"],["e",")" + e2 + R"("],["a","30023:)" + pk +
           R"(:x"],["e","short"],["e","5"],["e","6"],["e"],["p","x"]]})",
       "Delete events: " + repeat("1", 16) + "\u2026, " + repeat("2", 16) + "\u2026, 30023:" +
           pk.substr(0, 10) + "\u2026, short (6 total)."},
      {"deletion with only k tags", 5, R"({"tags":[["k","1"],["k","7"]]})",
       "Delete an event (no target tags found)."},
      {"zap", 9734, R"({"tags":[["p",")" + pk + R"("],["amount","21000"]]})",
       "Send a zap of 21 sats to " + pk.substr(0, 12) + "\u2026."},
      {"zap plus sign", 9734, R"({"tags":[["amount","+5999"]]})", "Send a zap of 5 sats."},
      {"zap negative", 9734, R"({"tags":[["amount","-21000"]]})", "Send a zap of 0 sats."},
      {"zap letters", 9734, R"({"tags":[["amount","21k"]]})", "Send a zap of 0 sats."},
      {"zap below one sat", 9734, R"({"tags":[["amount","999"]]})", "Send a zap of 0 sats."},
      {"zap only a plus", 9734, R"({"tags":[["amount","+"]]})", "Send a zap of 0 sats."},
      {"zap overflow", 9734, R"({"tags":[["amount","18446744073709551616"]]})",
       "Send a zap of 0 sats."},
      {"zap max", 9734, R"({"tags":[["amount","18446744073709551615"]]})",
       "Send a zap of 18446744073709551 sats."},
      {"zap first amount tag only", 9734, R"({"tags":[["amount","2000"],["amount","9000"]]})",
       "Send a zap of 2 sats."},
      {"relay list counts every tag", 10002,
       R"({"tags":[["r","wss://a"],["r","wss://b"],["r","wss://c"],["alt","x"]]})",
       "Update your relay list (4 relays)."},
      {"relay list without tags", 10002, R"({"tags":"nope"})",
       "Update your relay list (0 relays)."},
      {"dm relays", 10050, "{}", "Update your DM relay list."},
      {"wallet connect", 23194, "{}", "Access your Lightning wallet (Nostr Wallet Connect)."},
      {"legacy dm", 4, "{}", "Sign an event of kind 4 (encrypted direct message (legacy))."},
      {"kind 1000", 1000, "{}", "Sign an event of kind 1000 (mute list)."},
      {"kind 10000", 10000, "{}", "Sign an event of kind 10000 (mute list)."},
      {"reaction", 7, "{}", "Sign an event of kind 7 (reaction (like))."},
      {"kind 2", 2, "{}", "Sign an event of kind 2 (custom event)."},
      {"kind 8", 8, "{}", "Sign an event of kind 8 (custom event)."},
      {"kind 65535", 65535, "{}", "Sign an event of kind 65535 (custom event)."},
      {"vanish request", 62, "{}",
       "Sign an event of kind 62 (request to vanish \u2014 asks relays to erase everything this account "
       "published)."},
      {"blossom auth", 24242, "{}", "Sign an event of kind 24242 (Blossom file-server auth)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string summary = event_summary(c.kind, json::parse(c.event));
    EXPECT_EQ(summary, c.line + kTail);
    EXPECT_EQ(summary_preview(summary), c.line);
  }
}

TEST(SignerSummary, NoteShowsContentUpTo220Characters) {
  // 300 characters with line breaks: 220 shown, line feeds as spaces, then "…".
  std::string content;
  for (int i = 0; i < 30; ++i) content += "line " + std::to_string(i % 10) + "...\n";
  ASSERT_EQ(content.size(), 300u);
  std::string shown = content.substr(0, 220);
  for (char& c : shown) if (c == '\n') c = ' ';
  const std::string summary = event_summary(1, json{{"content", content}});
  EXPECT_EQ(summary, "Post a new note:\n\n" + shown + "\u2026" + kTail);

  const std::string exact = repeat("\u00e9", 220);  // two bytes each
  EXPECT_EQ(event_summary(1, json{{"content", exact}}), "Post a new note:\n\n" + exact + kTail);
  const std::string longer = repeat("\u00e9", 221);
  EXPECT_EQ(event_summary(1, json{{"content", longer}}),
            "Post a new note:\n\n" + exact + "\u2026" + kTail);

  // Not a string: empty content. The preview never shows the note.
  EXPECT_EQ(event_summary(1, json{{"content", 5}}), "Post a new note:\n\n" + kTail);
  EXPECT_EQ(summary_preview(event_summary(1, json{{"content", "secret plans\nmore"}})),
            "Post a new note:");
}

TEST(SignerSummary, PreviewIsTheFirstLine) {
  EXPECT_EQ(summary_preview("one\r\ntwo"), "one");
  EXPECT_EQ(summary_preview("one\r\r\ntwo"), "one\r");
  EXPECT_EQ(summary_preview("single"), "single");
  EXPECT_EQ(summary_preview("\nrest"), "");
}
