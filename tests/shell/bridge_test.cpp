#include "shell/bridge.hpp"

#include <gtest/gtest.h>

namespace sorv::shell::bridge {
namespace {

using nlohmann::json;

TEST(Bridge, KeysAreFreshAndCompareExactly) {
  std::string a = make_key(), b = make_key();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(key_matches(a, a));
  EXPECT_FALSE(key_matches(b, a));
  EXPECT_FALSE(key_matches(a.substr(0, 63), a));
  EXPECT_FALSE(key_matches("", a));
  EXPECT_FALSE(key_matches("", "")) << "an empty launch key admits nothing";
}

TEST(Bridge, CallsParseOnlyWithKeyAndCommandTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* args;  // expected args when ok
  } cases[] = {
      {R"({"key":"k","cmd":"c","args":{"a":1}})", true, R"({"a":1})"},
      {R"({"key":"k","cmd":"c"})", true, "{}"},
      {R"({"key":"k","cmd":"c","args":null})", true, "{}"},
      {R"({"key":"k","cmd":"c","args":[1]})", true, "[1]"},
      {R"({"cmd":"c"})", false, nullptr},
      {R"({"key":1,"cmd":"c"})", false, nullptr},
      {R"({"key":"k","cmd":null})", false, nullptr},
      {R"(["k","c"])", false, nullptr},
      {"not json", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_call(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->args, json::parse(c.args)) << c.text;
    }
  }
}

TEST(Bridge, OnlyTheApplicationsOwnSchemeAndHostAreLocal) {
  EXPECT_TRUE(is_local_content("vessa://localhost/"));
  EXPECT_TRUE(is_local_content("vessa://localhost/npub1xyz?x=1"));
  for (const char* uri : {"vessa://localhost", "vessa://localhost.evil/", "vessa://evil/", "https://localhost/",
                          "http://ipc.localhost/", "about:blank", "", "VESSA://localhost/"}) {
    EXPECT_FALSE(is_local_content(uri)) << uri;
  }
}

TEST(Bridge, EventNames) {
  for (const char* ok : {"relay-abc123-1z", "app://before-close", "deep-link://new-url", "a_b"}) {
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "x');alert(1);('", "ü", "a.b", "a\"b"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
}

TEST(Bridge, ListenersMatchByEventAndTarget) {
  EventRegistry r;
  auto any = r.listen("e", *parse_target(json{{"kind", "Any"}}), 10);
  auto main = r.listen("e", *parse_target(json{{"kind", "AnyLabel"}, {"label", "main"}}), 11);
  auto other = r.listen("e", *parse_target(json{{"kind", "AnyLabel"}, {"label", "other"}}), 12);
  r.listen("f", Target{}, 13);
  auto handlers = [&](const std::optional<Target>& to) {
    std::vector<std::uint64_t> out;
    for (const auto& l : r.matching("e", to)) out.push_back(l.handler);
    return out;
  };
  EXPECT_EQ(handlers(std::nullopt), (std::vector<std::uint64_t>{10, 11, 12}));
  EXPECT_EQ(handlers(Target{}), (std::vector<std::uint64_t>{10, 11, 12}));
  EXPECT_EQ(handlers(Target{false, "main"}), (std::vector<std::uint64_t>{10, 11}));
  EXPECT_EQ(handlers(Target{false, "nobody"}), (std::vector<std::uint64_t>{10}));

  EXPECT_FALSE(r.unlisten("f", main)) << "an id unlistens only under its own event";
  EXPECT_TRUE(r.unlisten("e", main));
  EXPECT_FALSE(r.unlisten("e", main));
  EXPECT_EQ(handlers(std::nullopt), (std::vector<std::uint64_t>{10, 12}));
  EXPECT_NE(any, other);

  for (const char* bad : {R"({"kind":"Window"})", R"({"kind":"AnyLabel"})", R"("Any")", R"({})"}) {
    EXPECT_FALSE(parse_target(json::parse(bad))) << bad;
  }
}

TEST(Bridge, DeliveryAndRepliesAreJsonTexts) {
  EventRegistry r;
  auto id = r.listen("relay-x", Target{}, 7);
  json payload = {{"content", "</script><script>alert(1)</script>\u2028'\""}};
  json d = json::parse(delivery("relay-x", payload, r.matching("relay-x", std::nullopt)));
  EXPECT_EQ(d["event"], "relay-x");
  EXPECT_EQ(d["payload"], payload);
  EXPECT_EQ(d["targets"], (json::array({{7, id}})));

  EXPECT_EQ(json::parse(encode_reply(sorv::ReplyValue(json{{"a", 1}}))), (json{{"ok", {{"a", 1}}}}));
  EXPECT_EQ(json::parse(encode_reply(sorv::ReplyValue(json(nullptr)))), (json{{"ok", nullptr}}));
  // An ordered value keeps its member order on the way out.
  nlohmann::ordered_json ordered;
  ordered["kind"] = 1;
  ordered["at"] = 2;
  ordered["preview"] = "p";
  EXPECT_EQ(encode_reply(sorv::ReplyValue(nlohmann::ordered_json::array({ordered}))),
            R"({"ok":[{"kind":1,"at":2,"preview":"p"}]})");
  EXPECT_EQ(json::parse(encode_reply(fail("no key"))), (json{{"err", "no key"}}));
  // Text that is not UTF-8 still makes a valid reply.
  EXPECT_FALSE(json::parse(encode_reply(fail("bad \xff byte")), nullptr, false).is_discarded());
}

TEST(Bridge, TheInjectedScriptCarriesItsValuesAsStringLiterals) {
  std::string s = init_script("0123abcd", "main", "we\"ird</script>");
  EXPECT_NE(s.find("const key = \"0123abcd\";"), std::string::npos);
  EXPECT_NE(s.find("\"we\\\"ird</script>\""), std::string::npos);
  EXPECT_EQ(s.find('@'), std::string::npos) << "every placeholder is replaced";
  for (const char* global : {"__VESSA__", "__VESSA_INTERNALS__", "__VESSA_EVENT_PLUGIN_INTERNALS__"}) {
    EXPECT_NE(s.find(std::string("'") + global + "'"), std::string::npos) << global;
  }
}

}  // namespace
}  // namespace sorv::shell::bridge
