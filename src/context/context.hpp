// The application context: the one read-only value the window shell is
// started with (identity, content-security policy, deep-link schemes, the
// capability for the shell's own commands, the window icon, the asset table).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"

namespace sorv::context {

struct Capability {
  std::string window_label;                  // "main"
  bool local_content_only = true;            // only the embedded application's own content
  std::vector<std::string> allowed_commands; // the five shell commands
};

struct Context {
  std::string product_name;
  std::string version;
  std::string description;
  std::string package_name;
  std::string authors;
  std::string identifier;
  std::vector<std::string> deep_link_schemes;  // "sorvalines", "nostr"
  std::string content_security_policy;         // with the script hashes in script-src
  Capability capability;
  std::span<const std::uint8_t> icon_rgba;     // 32 x 32, 4,096 bytes
  std::span<const assets::Asset> assets;
};

inline constexpr std::size_t kIconSize = 32;                      // pixels a side
inline constexpr std::size_t kIconBytes = kIconSize * kIconSize * 4;  // RGBA

// The policy text for the given script hashes (appended to script-src).
std::string content_security_policy(std::span<const std::string_view> script_hashes);

// The HTTPS origins of the media players the page may frame (frame-src).
std::span<const std::string_view> frame_origins();

// Builds the context (cheap; every value is fixed at build time).
Context build();

// True when the window shell's own command `name` may be called by the page
// of window `label` showing the application's own content.
bool shell_command_allowed(const Context& ctx, std::string_view label, bool local_content,
                           std::string_view name);

}  // namespace sorv::context
