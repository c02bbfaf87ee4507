// The embedded asset table: the web client's build output (web/dist), each
// file compressed on its own as a brotli stream, generated at build time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sorv::assets {

struct Asset {
  std::string_view path;                  // begins with "/", e.g. "/assets/index.js"
  std::span<const std::uint8_t> brotli;   // the compressed body
};

// Every entry, sorted by path. "/404.html" shares the body of "/index.html".
std::span<const Asset> table();

// Exact-path lookup; nullptr when the path is not in the table.
const Asset* find(std::string_view path);

// What the page's request for `request_path` is answered with: the entry of
// that path (a query or fragment is ignored), else "/index.html", so every
// route of the page loads the application.
const Asset& resolve(std::string_view request_path);

// One "'sha256-<base64>'" source per ".js" file of the table, computed at
// build time over the decompressed bytes, sorted by text.
std::span<const std::string_view> script_hashes();

// The decompressed body of an entry.
Result<std::string> decompress(const Asset& asset);

// Content type for a path, from its extension ("text/html; charset=utf-8", ...).
std::string_view content_type(std::string_view path);

}  // namespace sorv::assets
