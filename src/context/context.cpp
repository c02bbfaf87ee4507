/*
 * Assembles the value the window shell starts with and decides from that same value which shell
 * commands a page may call. build gathers the identity constants, the icon, the asset table and
 * the policy text, which content_security_policy makes from the script hashes.
 * shell_command_allowed reads only the capability inside the context, so a change to the command
 * list reaches it through build.
 */
#include "context/context.hpp"

#include <algorithm>

#include "core/identity.hpp"

extern "C" const std::uint8_t sorv_context_icon_rgba[];

namespace sorv::context {
namespace {

#include "context/frame_origins.inc"

// The window shell's own commands the page may call; everything else of the
// shell's is refused.
constexpr std::array<std::string_view, 5> kShellCommands{
    "plugin:event|emit",          "plugin:event|emit_to",        "plugin:event|listen",
    "plugin:event|unlisten",      "plugin:deep-link|get_current",
};

void append_directive(std::string& out, std::string_view name,
                      std::initializer_list<std::string_view> sources) {
  // The separator goes before every directive but the first, so the text never ends in "; ".
  if (!out.empty()) out += "; ";
  out += name;
  for (auto s : sources) {
    out += ' ';
    out += s;
  }
}

}  // namespace

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
  std::string csp;
  append_directive(csp, "default-src", {"'self'"});
  append_directive(csp, "script-src", {"'self'", "'wasm-unsafe-eval'"});
  // Sources added by hand extend whichever directive was appended last, so this loop must stay
  // directly after script-src; one call later the hashes would land in worker-src.
  for (auto h : script_hashes) {
    csp += ' ';
    csp += h;
  }
  append_directive(csp, "worker-src", {"'self'", "blob:"});
  append_directive(csp, "style-src", {"'self'", "'unsafe-inline'"});
  append_directive(csp, "img-src", {"'self'", "https:", "data:", "blob:"});
  append_directive(csp, "media-src", {"'self'", "https:", "blob:"});
  // The two command-channel sources, then secure sockets and HTTPS.
  append_directive(csp, "connect-src", {"'self'", "ipc:", "http://ipc.localhost", "wss:", "https:"});
  append_directive(csp, "font-src", {"'self'", "data:"});
  append_directive(csp, "object-src", {"'none'"});
  append_directive(csp, "frame-src", {"'self'"});
  // These join frame-src in the same way, so no directive may come in between.
  for (auto origin : kFrameOrigins) {
    csp += ' ';
    csp += origin;
  }
  append_directive(csp, "base-uri", {"'self'"});
  append_directive(csp, "manifest-src", {"'self'"});
  append_directive(csp, "form-action", {"'self'"});
  // This directive takes no sources, so only its name is written.
  append_directive(csp, "upgrade-insecure-requests", {});
  return csp;
}

std::span<const std::string_view> frame_origins() { return kFrameOrigins; }

Context build() {
  Context ctx;
  ctx.product_name = identity::kProductName;
  ctx.version = identity::kVersion;
  ctx.description = identity::kDescription;
  ctx.package_name = identity::kPackageName;
  ctx.authors = identity::kAuthors;
  ctx.identifier = identity::kIdentifier;
  ctx.deep_link_schemes = {"sorvalines", "nostr"};
  ctx.content_security_policy = content_security_policy(assets::script_hashes());
  ctx.capability.window_label = "main";
  ctx.capability.local_content_only = true;
  ctx.capability.allowed_commands.assign(kShellCommands.begin(), kShellCommands.end());
  // The icon array is declared without a length, so the span's size rests on kIconBytes, 32 * 32 *
  // 4 = 4096; the linked data must hold that many bytes.
  ctx.icon_rgba = std::span<const std::uint8_t>(sorv_context_icon_rgba, kIconBytes);
  ctx.assets = assets::table();
  return ctx;
}

bool shell_command_allowed(const Context& ctx, std::string_view label, bool local_content,
                           std::string_view name) {
  const auto& cap = ctx.capability;
  if (label != cap.window_label) return false;
  if (cap.local_content_only && !local_content) return false;
  // Whole names are compared, without prefixes or wildcards, so each further command needs its own
  // entry.
  return std::find(cap.allowed_commands.begin(), cap.allowed_commands.end(), name) !=
         cap.allowed_commands.end();
}

}  // namespace sorv::context
