/*
 * Checks the shell's command channel, events and address rules on plain strings and JSON values,
 * without opening a window. An incoming message passes check_message, which looks at size, key and
 * nesting in the raw text, and then parse_call, which extracts the arguments; encode_reply builds
 * the answer. Events take another path: an EventRegistry stores listeners, matching selects them
 * by event and target, and delivery puts them and the payload into one JSON text. The injected
 * script carries the key that messages must present.
 */
#include "shell/bridge.hpp"
#include "core/json_depth.hpp"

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
  // A correct prefix of 63 characters is not enough; the length has to agree too.
  EXPECT_FALSE(key_matches(a.substr(0, 63), a));
  EXPECT_FALSE(key_matches("", a));
  EXPECT_FALSE(key_matches("", "")) << "an empty launch key admits nothing";
}

// Depth counts open braces and brackets together: {"a":[{"b":[]}]} opens { [ { [ and so reaches 4,
// which passes a limit of 4 and fails a limit of 3. Closers with no opener must not count as
// depth, as the row starting with ]]]] shows.
TEST(Bridge, NestingDepthIsCountedOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t max;
    bool within;
  } cases[] = {
      {"{}", 1, true},
      {"[[]]", 1, false},
      {R"({"a":[{"b":[]}]})", 4, true},
      {R"({"a":[{"b":[]}]})", 3, false},
      {R"({"s":"[[[[{{{{"})", 1, true},             // brackets inside a string
      {R"({"s":"\"[[[["})", 1, true},               // an escaped quote does not end the string
      {R"({"s":"\\"}[[)", 1, false},               // after an escaped backslash the quote ends it
      {"]]]]{}", 1, true},                           // not JSON: left to the parser
      {std::string(100000, '[') + std::string(100000, ']'), 128, false},
      {std::string(128, '[') + std::string(128, ']'), 128, true},
      {std::string(129, '[') + std::string(129, ']'), 128, false},
  };
  for (const auto& c : cases) {
    // The text is cut to 40 characters because some rows are hundreds or thousands of brackets
    // long.
    EXPECT_EQ(sorv::json_depth::within(c.text, c.max), c.within) << c.text.substr(0, 40) << " max " << c.max;
  }
}

TEST(Bridge, MessagesAreCheckedBeforeTheyAreParsed) {
  const std::string key = make_key();
  // The key has to come first and in exactly this spelling, so that it can be compared before any
  // JSON is parsed. One space after the opening brace is enough for a refusal.
  const std::string head = R"({"key":")" + key + R"(",)";
  // The call object itself is one level. Stripping one bracket pair from this text gives 127
  // levels, 128 with the object, which passes; the whole text makes 129 and is refused.
  const std::string deep = std::string(kMaxMessageDepth, '[') + std::string(kMaxMessageDepth, ']');
  struct Case {
    std::string text;
    const char* error;  // nullptr: passes
  } cases[] = {
      {head + R"("cmd":"get_proxy","args":{}})", nullptr},
      {head + R"("cmd":"x","args":)" + deep.substr(1, deep.size() - 2) + "}", nullptr},  // depth 128 with the call
      {head + R"("cmd":"x","args":)" + deep + "}", "command channel: message nested too deeply"},
      {R"({"cmd":"get_proxy","key":")" + key + R"("})", "command channel: call refused"},  // key not first
      {R"({"key":")" + make_key() + R"(","cmd":"get_proxy"})", "command channel: call refused"},
      {R"({"key":")" + key.substr(0, 63) + R"(","cmd":"get_proxy"})", "command channel: call refused"},
      {R"({"key":")" + key + R"(0","cmd":"get_proxy"})", "command channel: call refused"},
      {R"({ "key":")" + key + R"(","cmd":"get_proxy"})", "command channel: call refused"},
      {R"({"key":")" + key, "command channel: call refused"},
      {"", "command channel: call refused"},
      // A wrong key is refused before any of the rest is looked at.
      {R"({"key":")" + make_key() + R"(","args":)" + deep + deep + "}", "command channel: call refused"},
  };
  for (const auto& c : cases) {
    auto r = check_message(c.text, key);
    if (!c.error) {
      // The streamed r.error() is evaluated only if the expectation fails, so a good result is not
      // asked for its error.
      EXPECT_TRUE(r.ok()) << c.text.substr(0, 120) << " -> " << r.error();
      // An accepted message must also parse, which keeps the raw text check and the parser in
      // agreement.
      EXPECT_TRUE(parse_call(c.text).ok());
    } else {
      ASSERT_FALSE(r.ok()) << c.text.substr(0, 120);
      EXPECT_EQ(r.error(), c.error) << c.text.substr(0, 120);
    }
  }
  EXPECT_FALSE(check_message(head + "}", "").ok()) << "an empty launch key admits nothing";

  // Size: the limit itself passes, one byte more does not (checked first).
  std::string big = head + R"("cmd":"save_image","args":{"base64":")";
  // Closes the base64 string, the args object and the call, in that order.
  const std::string tail = R"("}})";
  // The filler is the limit minus what head and tail take up, so the total lands exactly on
  // kMaxMessageBytes.
  big.append(kMaxMessageBytes - big.size() - tail.size(), 'A');
  big += tail;
  ASSERT_EQ(big.size(), kMaxMessageBytes);
  EXPECT_TRUE(check_message(big, key).ok());
  // Inserting before the tail keeps the JSON well formed, leaving size as the sole reason for
  // refusal.
  big.insert(big.size() - tail.size(), "A");
  EXPECT_EQ(check_message(big, key).error(), "command channel: message too large");
}

// The key need only be a string here; comparing it with the launch key is check_message's job.
// Absent and null args both become an empty object, while an array is passed on as it is.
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
    // This must be an ASSERT: r is dereferenced below and holds no call if parsing failed.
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

// Web links leave the main frame as external but may load where the frame is unknown, since it
// could be an embedded one. The about, data and blob rows follow the same split, with refuse in
// place of external. Unlike the local content check, the web scheme matches in capitals too.
// "https" lacks a colon and "1http" starts with a digit, so neither has a usable scheme.
TEST(Bridge, NavigationPolicy) {
  using N = Navigation;
  struct Case {
    const char* uri;
    N main_frame;  // known main frame, or a new window
    N any_frame;   // frame not known yet
  } cases[] = {
      {"vessa://localhost/", N::allow, N::allow},
      {"vessa://localhost/npub1xyz#top", N::allow, N::allow},
      {"https://example.com/a?b", N::external, N::allow},
      {"http://127.0.0.1:8080/", N::external, N::allow},
      {"HTTPS://EXAMPLE.COM/", N::external, N::allow},
      {"vessa://evil/", N::refuse, N::refuse},
      {"vessa://localhost.evil/", N::refuse, N::refuse},
      {"about:blank", N::refuse, N::allow},
      {"data:text/html,<script>1</script>", N::refuse, N::allow},
      {"blob:vessa://localhost/1234", N::refuse, N::allow},
      {"file:///etc/passwd", N::refuse, N::refuse},
      {"javascript:alert(1)", N::refuse, N::refuse},
      {"mailto:a@b.c", N::refuse, N::refuse},
      {"lightning:lnbc1", N::refuse, N::refuse},
      {"ftp://example.com/", N::refuse, N::refuse},
      {"https", N::refuse, N::refuse},
      {"1http://x/", N::refuse, N::refuse},
      {"", N::refuse, N::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(main_frame_navigation(c.uri), c.main_frame) << c.uri;
    EXPECT_EQ(any_frame_navigation(c.uri), c.any_frame) << c.uri;
  }
}

TEST(Bridge, EventNames) {
  for (const char* ok : {"relay-abc123-1z", "app://before-close", "deep-link://new-url", "a_b"}) {
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  }
  // The third name holds a quote and a parenthesis that would end a string argument if placed in
  // script text.
  for (const char* bad : {"", "a b", "x');alert(1);('", "ü", "a.b", "a\"b"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
}

TEST(Bridge, ListenersMatchByEventAndTarget) {
  EventRegistry r;
  auto any = r.listen("e", *parse_target(json{{"kind", "Any"}}), 10);
  auto main = r.listen("e", *parse_target(json{{"kind", "AnyLabel"}, {"label", "main"}}), 11);
  auto other = r.listen("e", *parse_target(json{{"kind", "AnyLabel"}, {"label", "other"}}), 12);
  // Registered under another event, so 13 must not appear in the lists for "e".
  r.listen("f", Target{}, 13);
  // Collects handler numbers in the order matching returns them; the comparisons below depend on
  // that order.
  auto handlers = [&](const std::optional<Target>& to) {
    std::vector<std::uint64_t> out;
    for (const auto& l : r.matching("e", to)) out.push_back(l.handler);
    return out;
  };
  EXPECT_EQ(handlers(std::nullopt), (std::vector<std::uint64_t>{10, 11, 12}));
  // A default Target addresses everyone, just like no target at all.
  EXPECT_EQ(handlers(Target{}), (std::vector<std::uint64_t>{10, 11, 12}));
  // A labelled target reaches listeners with that label plus those listening for Any, hence 10 and
  // 11 but not 12.
  EXPECT_EQ(handlers(Target{false, "main"}), (std::vector<std::uint64_t>{10, 11}));
  EXPECT_EQ(handlers(Target{false, "nobody"}), (std::vector<std::uint64_t>{10}));

  // The id in main belongs to "e". The failed call must leave it registered, or the next line
  // could not succeed.
  EXPECT_FALSE(r.unlisten("f", main)) << "an id unlistens only under its own event";
  EXPECT_TRUE(r.unlisten("e", main));
  EXPECT_FALSE(r.unlisten("e", main));
  EXPECT_EQ(handlers(std::nullopt), (std::vector<std::uint64_t>{10, 12}));
  EXPECT_NE(any, other);

  // In turn: an unsupported kind, a missing label, a string instead of an object, and no kind.
  for (const char* bad : {R"({"kind":"Window"})", R"({"kind":"AnyLabel"})", R"("Any")", R"({})"}) {
    EXPECT_FALSE(parse_target(json::parse(bad))) << bad;
  }
}

TEST(Bridge, DeliveryAndRepliesAreJsonTexts) {
  EventRegistry r;
  auto id = r.listen("relay-x", Target{}, 7);
  // The closing tag, line separator and both quotes are characters that break naive script
  // building; parsing the result back must return them unchanged.
  json payload = {{"content", "</script><script>alert(1)</script>\u2028'\""}};
  json d = json::parse(delivery("relay-x", payload, r.matching("relay-x", std::nullopt)));
  EXPECT_EQ(d["event"], "relay-x");
  EXPECT_EQ(d["payload"], payload);
  // A target lists the handler given to listen first, then the id that listen returned.
  EXPECT_EQ(d["targets"], (json::array({{7, id}})));

  EXPECT_EQ(json::parse(encode_reply(sorv::ReplyValue(json{{"a", 1}}))), (json{{"ok", {{"a", 1}}}}));
  // A null result still carries the ok key, so it can be told apart from an error.
  EXPECT_EQ(json::parse(encode_reply(sorv::ReplyValue(json(nullptr)))), (json{{"ok", nullptr}}));
  // An ordered value keeps its member order on the way out.
  nlohmann::ordered_json ordered;
  // These keys are deliberately not alphabetical: a plain json object would sort them as at, kind,
  // preview. The check compares text because parsing into json would lose the order.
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
  // The inner quote is escaped so that it cannot end the literal.
  EXPECT_NE(s.find("\"we\\\"ird</script>\""), std::string::npos);
  // This works because none of the three values passed in contains an @ itself.
  EXPECT_EQ(s.find('@'), std::string::npos) << "every placeholder is replaced";
  for (const char* global : {"__VESSA__", "__VESSA_INTERNALS__", "__VESSA_EVENT_PLUGIN_INTERNALS__"}) {
    EXPECT_NE(s.find(std::string("'") + global + "'"), std::string::npos) << global;
  }
}

}  // namespace
}  // namespace sorv::shell::bridge
