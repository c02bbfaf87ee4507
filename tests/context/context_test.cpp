/*
 * Checks the data the shell is started with: the content-security policy, the origins that may be
 * framed, the program's identity, the commands open to the page, and the icon. The policy is first
 * compared with a full text written out here, then build() is checked to produce that same
 * function's result for the real script hashes. A deliberate change to the policy therefore has to
 * be made here too, including the order of its directives.
 */
#include "context/context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/identity.hpp"

namespace ctx = sorv::context;

namespace {

// Carries no separators of its own; policy_with_script_src puts "; " on both sides.
const std::string kFrameSrc =
    "frame-src 'self' https://www.youtube-nocookie.com https://www.youtube.com "
    "https://player.vimeo.com https://open.spotify.com https://w.soundcloud.com "
    "https://player.twitch.tv https://clips.twitch.tv https://rumble.com https://*.wavlake.com "
    "https://*.tidal.com https://*.apple.com https://*.zap.stream https://*.fountain.fm";

// Only script-src varies. It stands second, which is why the context test finds it at index 1
// after splitting.
std::string policy_with_script_src(const std::string& script_src) {
  return "default-src 'self'; " + script_src +
         "; worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' https: data: blob:; media-src 'self' https: blob:; "
         "connect-src 'self' ipc: http://ipc.localhost wss: https:; font-src 'self' data:; "
         "object-src 'none'; " +
         kFrameSrc +
         "; base-uri 'self'; manifest-src 'self'; form-action 'self'; upgrade-insecure-requests";
}

// Splits a policy at "; ". For "a; bc" the first cut ends at 1, the next part starts at 3, and the
// result is {"a", "bc"}.
std::vector<std::string> directives(const std::string& policy) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = policy.find("; ", start);
    // On the last part end is npos; the length is then far too large and substr cuts it to the end
    // of the text.
    out.push_back(policy.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

}  // namespace

TEST(Policy, ExactTextWithTheHashesInScriptSrc) {
  // Without hashes the directive ends right after the keywords, with no trailing space.
  EXPECT_EQ(ctx::content_security_policy({}),
            policy_with_script_src("script-src 'self' 'wasm-unsafe-eval'"));
  const std::vector<std::string_view> hashes{
      "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='",
      "'sha256-LCa0a2j/xo/5m0U8HTBBNBNCLXBkg7+g+YpeiGJm564='"};
  EXPECT_EQ(ctx::content_security_policy(hashes),
            policy_with_script_src("script-src 'self' 'wasm-unsafe-eval' " +
                                   std::string(hashes[0]) + " " + std::string(hashes[1])));
}

TEST(Policy, FrameOriginsCoverThePlayers) {
  const auto origins = ctx::frame_origins();
  // The same list as in kFrameSrc without 'self': 8 exact hosts and 5 wildcard ones.
  ASSERT_EQ(origins.size(), 13u);
  const auto wildcards = std::count_if(origins.begin(), origins.end(), [](std::string_view o) {
    return o.starts_with("https://*.");
  });
  EXPECT_EQ(wildcards, 5);
  for (auto o : origins) {
    EXPECT_TRUE(o.starts_with("https://")) << o;
    EXPECT_FALSE(o.ends_with("/")) << o;
  }
}

TEST(Context, IdentitySchemesAndPolicy) {
  const ctx::Context c = ctx::build();
  EXPECT_EQ(c.product_name, "Sorvalines");
  EXPECT_EQ(c.version, "0.9.0");
  EXPECT_EQ(c.description, "Sorvalines desktop app");
  EXPECT_EQ(c.package_name, "sorvalines-desktop");
  EXPECT_EQ(c.authors, "");
  EXPECT_EQ(c.identifier, sorv::identity::kIdentifier);
  EXPECT_EQ(std::count(c.identifier.begin(), c.identifier.end(), '.'), 2);
  EXPECT_EQ(c.deep_link_schemes, (std::vector<std::string>{"sorvalines", "nostr"}));

  // Both sides use the same sorted hash list, so the texts can be compared whole.
  EXPECT_EQ(c.content_security_policy, ctx::content_security_policy(sorv::assets::script_hashes()));
  const auto parts = directives(c.content_security_policy);
  // Base64 has no semicolon, so the hashes cannot add parts to the split.
  ASSERT_EQ(parts.size(), 14u);
  // Requires at least one hash right after the keywords; with an empty list the loop below would
  // check nothing.
  EXPECT_TRUE(parts[1].starts_with("script-src 'self' 'wasm-unsafe-eval' 'sha256-")) << parts[1];
  for (auto h : sorv::assets::script_hashes()) {
    EXPECT_NE(parts[1].find(h), std::string::npos) << h;
  }
  // The same address, so the context refers to the asset table itself and not to a copy.
  EXPECT_EQ(c.assets.data(), sorv::assets::table().data());
  EXPECT_EQ(c.assets.size(), sorv::assets::table().size());
}

TEST(Context, CapabilityAllowsOnlyTheFiveShellCommandsToTheMainWindow) {
  const ctx::Context c = ctx::build();
  EXPECT_EQ(c.capability.window_label, "main");
  EXPECT_TRUE(c.capability.local_content_only);
  // The first five cases below are allowed; together with this count they are the complete list.
  EXPECT_EQ(c.capability.allowed_commands.size(), 5u);

  struct Case {
    std::string_view label;
    bool local;
    std::string_view command;
    bool allowed;
  };
  // Each refused case changes one thing from an allowed call: the content is not local, the label
  // differs, or the command does. Label and command are matched exactly, so other case or a
  // trailing space is enough to refuse.
  for (const Case& k : std::initializer_list<Case>{
           {"main", true, "plugin:event|emit", true},
           {"main", true, "plugin:event|emit_to", true},
           {"main", true, "plugin:event|listen", true},
           {"main", true, "plugin:event|unlisten", true},
           {"main", true, "plugin:deep-link|get_current", true},
           {"main", false, "plugin:event|listen", false},
           {"other", true, "plugin:event|listen", false},
           {"Main", true, "plugin:event|listen", false},
           {"", true, "plugin:event|listen", false},
           {"main", true, "plugin:window|close", false},
           {"main", true, "plugin:webview|print", false},
           {"main", true, "plugin:deep-link|register", false},
           {"main", true, "plugin:event|listen ", false},
           {"main", true, "PLUGIN:EVENT|LISTEN", false},
           {"main", true, "", false},
       }) {
    EXPECT_EQ(ctx::shell_command_allowed(c, k.label, k.local, k.command), k.allowed)
        << k.label << " " << k.local << " " << k.command;
  }
}

TEST(Context, IconIsA32SquareRgbaPictureOnATransparentGround) {
  const ctx::Context c = ctx::build();
  // 32 x 32 pixels of 4 bytes each.
  ASSERT_EQ(c.icon_rgba.size(), 4096u);
  // Rows run one after another and alpha is the fourth byte of a pixel: (31,31) gives (31 * 32 +
  // 31) * 4 + 3 = 4095, the last byte.
  const auto alpha = [&](int x, int y) { return c.icon_rgba[(y * 32 + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 31}, {0, 31}}) EXPECT_EQ(alpha(x, y), 0);
  int opaque = 0;
  for (int i = 0; i < 32 * 32; ++i) opaque += c.icon_rgba[i * 4 + 3] == 255;
  // A lower bound, so the drawing may change but a blank or nearly blank icon fails.
  EXPECT_GT(opaque, 100);
}
