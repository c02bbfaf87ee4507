// The shell's file-facing parts: serving the embedded table, the window-state
// file and the deep-link desktop entry.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "context/context.hpp"
#include "shell/deep_link.hpp"
#include "shell/scheme.hpp"
#include "shell/window_state.hpp"

namespace sorv::shell {
namespace {

// A path with no entry gets the index page instead of an error, even under /assets/. The query and
// fragment are ignored, and an empty path counts as the root.
TEST(Scheme, UnknownPathsAndTheRootServeIndexWithThePolicy) {
  const auto ctx = context::build();
  auto index = scheme::serve(ctx, "/index.html");
  ASSERT_TRUE(index) << index.error();
  // A prefix test, so a charset may follow the type.
  EXPECT_EQ(index->content_type.rfind("text/html", 0), 0u);
  EXPECT_EQ(index->content_security_policy, ctx.content_security_policy);
  EXPECT_FALSE(index->body.empty());
  for (const char* path : {"/", "/404.html", "/npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m",
                           "/settings/relays", "/assets/missing.js", "/index.html?x=1#top", ""}) {
    auto r = scheme::serve(ctx, path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->body, index->body) << path;
    EXPECT_EQ(r->content_security_policy, ctx.content_security_policy) << path;
  }
}

TEST(Scheme, ScriptsAreServedDecompressedWithTheirTypeAndNoPolicy) {
  const auto ctx = context::build();
  auto r = scheme::serve(ctx, "/assets/index.js");
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(r->content_type.find("javascript"), std::string::npos) << r->content_type;
  EXPECT_TRUE(r->content_security_policy.empty());
  EXPECT_FALSE(r->body.empty());
  // Success alone proves little, because an unknown path is answered with the index page. The
  // differing body shows that the script itself was found.
  EXPECT_NE(r->body, scheme::serve(ctx, "/index.html")->body);
}

// Gives a test its own directory. The work is in SetUp because ASSERT macros return from the
// function, which a constructor does not allow.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, as mkdtemp writes the final name into it.
    char tmpl[] = "/tmp/sorv-shell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

using WindowState = TempDir;

TEST_F(WindowState, RoundTripOwnerOnlyAndFiltered) {
  window_state::State s;
  s.width = 1400;
  s.height = 900;
  s.x = 10;
  // A negative position is valid and has to survive the round trip.
  s.y = -20;
  s.maximized = true;
  s.visible = true;
  s.decorated = false;
  s.fullscreen = false;
  // The sub directory does not exist yet, so save has to create it.
  auto path = dir / "sub" / ".window-state.json";
  ASSERT_TRUE(window_state::save(path, {{"main", s}}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = window_state::load(path);
  // Checked before the lookup below, since operator[] on a missing name would insert an empty
  // state.
  ASSERT_EQ(back.count("main"), 1u);
  const auto& m = back["main"];
  EXPECT_EQ(m.width, 1400);
  EXPECT_EQ(m.height, 900);
  EXPECT_EQ(m.x, 10);
  EXPECT_EQ(m.y, -20);
  EXPECT_EQ(m.maximized, true);
  EXPECT_EQ(m.decorated, false);
  EXPECT_EQ(m.fullscreen, false);

  WindowStateKinds only_size{.size = true, .position = false, .maximized = false, .visible = false,
                             .decorations = false, .fullscreen = false};
  auto f = window_state::filter(m, only_size);
  EXPECT_EQ(f.width, 1400);
  // The fields are optionals, so this tests presence and not value: a decorated that was kept as
  // false would still fail here.
  EXPECT_FALSE(f.x || f.maximized || f.visible || f.decorated || f.fullscreen);
}

TEST_F(WindowState, DamagedFilesYieldNothingForTheBadParts) {
  auto path = dir / ".window-state.json";
  EXPECT_TRUE(window_state::load(path).empty()) << "missing file";
  struct Case {
    const char* text;
    // Entries are counted by window: "main": 3 gives none because it is not an object, while an
    // object with badly typed fields still counts as one.
    std::size_t entries;
  } cases[] = {
      {"", 0}, {"{", 0}, {"[]", 0}, {R"({"main": 3})", 0},
      {R"({"main": {"width": "wide", "height": -5, "x": 1.5, "maximized": 1, "visible": false}})", 1},
  };
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so load sees the complete text.
    std::ofstream(path, std::ios::trunc) << c.text;
    auto f = window_state::load(path);
    EXPECT_EQ(f.size(), c.entries) << c.text;
  }
  const auto& m = window_state::load(path)["main"];
  EXPECT_FALSE(m.width || m.height || m.x || m.maximized);
  EXPECT_EQ(m.visible, false);
}

// A link starts with a registered scheme followed by a colon. That rules out nostrx:abc,
// ./nostr:file and the bare word nostr, but admits sorvalines: with nothing after it. Case is
// ignored when matching, and the argument is returned as written.
TEST(DeepLink, OnlyArgumentsOfTheRegisteredSchemesAreLinks) {
  const std::vector<std::string> schemes = {"sorvalines", "nostr"};
  std::vector<std::string> args = {"/usr/bin/sorvalines", "nostr:npub1abc", "--verbose", "https://example.com",
                                   "SORVALINES://open?x=1", "nostrx:abc", "./nostr:file", "sorvalines:", "nostr"};
  EXPECT_EQ(deep_link::extract(args, schemes),
            (std::vector<std::string>{"nostr:npub1abc", "SORVALINES://open?x=1", "sorvalines:"}));
  EXPECT_TRUE(deep_link::extract({"nostr:npub1abc"}, schemes).empty()) << "argv[0] is the program";
}

TEST(DeepLink, TheDesktopEntryQuotesTheProgramPath) {
  EXPECT_EQ(deep_link::quote_exec("/opt/app/sorvalines"), "\"/opt/app/sorvalines\"");
  // Two escaping layers apply. Quoting puts a backslash before $, backtick, quote and backslash,
  // then the entry's string rules double each backslash. So $ gets two in front and a single
  // backslash becomes four. A percent sign is doubled because % starts a field code.
  EXPECT_EQ(deep_link::quote_exec("/home/a b/$x`y\"z%1\\w"), "\"/home/a b/\\\\$x\\\\`y\\\\\"z%%1\\\\\\\\w\"");
  std::string entry = deep_link::desktop_entry("Sorvalines", "/opt/s", {"sorvalines", "nostr"});
  // The %u stays outside the quotes so that it is replaced by the link being opened.
  EXPECT_NE(entry.find("Exec=\"/opt/s\" %u\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/sorvalines;x-scheme-handler/nostr;\n"), std::string::npos);
  // The group header must be the very first text of the entry.
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
}

}  // namespace
}  // namespace sorv::shell
