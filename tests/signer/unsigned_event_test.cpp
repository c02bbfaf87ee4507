// How sign_event reads the event it is handed.
#include <gtest/gtest.h>

#include "signer/unsigned_event.hpp"

using nlohmann::json;
using sorv::signer::read_unsigned_event;

TEST(SignerUnsignedEvent, ReadingRules) {
  constexpr std::uint64_t now = 1700000000;
  struct Case {
    const char* what;
    std::string json_text;  // parsed as the web client's JSON would be
    std::string error{};    // empty: read
    std::uint16_t kind = 0;
    std::string content{};
    std::vector<std::vector<std::string>> tags{};
    std::uint64_t created_at = now;
  } cases[] = {
      {"minimal", R"({"kind":1})", "", 1},
      {"all members", R"({"kind":7,"content":"+","tags":[["e","x","wss://r"],["p","y"]],"created_at":12,"id":"zz","sig":5})",
       "", 7, "+", {{"e", "x", "wss://r"}, {"p", "y"}}, 12},
      {"kind 0 and 65535", R"({"kind":65535})", "", 65535},
      {"no kind", R"({"content":"x"})", "missing kind"},
      {"kind 1.5", R"({"kind":1.5})", "missing kind"},
      {"kind 1.0", R"({"kind":1.0})", "missing kind"},
      {"kind 1e0", R"({"kind":1e0})", "missing kind"},
      {"kind -1", R"({"kind":-1})", "missing kind"},
      {"kind string", R"({"kind":"1"})", "missing kind"},
      {"kind null", R"({"kind":null})", "missing kind"},
      {"kind too big for 64 bits", R"({"kind":100000000000000000000})", "missing kind"},
      {"kind 65536", R"({"kind":65536})", "kind 65536 out of range (0..=65535)"},
      {"kind 70000", R"({"kind":70000})", "kind 70000 out of range (0..=65535)"},
      {"not an object", R"([1])", "missing kind"},
      {"a string", R"("x")", "missing kind"},
      {"content number", R"({"kind":1,"content":5})", "", 1, ""},
      {"tags as string", R"({"kind":1,"tags":"e"})", "", 1},
      {"tags empty", R"({"kind":1,"tags":[]})", "", 1},
      {"tag not array", R"({"kind":1,"tags":[["a"],"b"]})", "tag is not an array"},
      {"one-element tag then empty tag", R"({"kind":1,"tags":[["a"],[]]})", "empty tag array"},
      {"number in tag", R"({"kind":1,"tags":[["e",5]]})", "tag element is not a string"},
      {"first error wins", R"({"kind":1,"tags":[[],"x"]})", "empty tag array"},
      {"kind read before tags", R"({"kind":-1,"tags":[[]]})", "missing kind"},
      {"created_at string", R"({"kind":1,"created_at":"123"})", "", 1},
      {"created_at negative", R"({"kind":1,"created_at":-5})", "", 1},
      {"created_at float", R"({"kind":1,"created_at":5.0})", "", 1},
      {"created_at zero", R"({"kind":1,"created_at":0})", "", 1, "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_unsigned_event(json::parse(c.json_text), now);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->content, c.content);
    EXPECT_EQ(r->tags, c.tags);
    EXPECT_EQ(r->created_at, c.created_at);
  }
}

TEST(SignerUnsignedEvent, SensitiveKinds) {
  const std::set<unsigned> sensitive{0, 1, 3, 5, 62, 9734, 10002, 10050, 23194};
  ASSERT_EQ(sensitive.size(), 9u);
  for (unsigned k = 0; k <= 65535; ++k) {
    EXPECT_EQ(sorv::signer::is_sensitive_kind(static_cast<std::uint16_t>(k)), sensitive.contains(k))
        << k;
  }
}
