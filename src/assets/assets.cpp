/*
 * Looks up compressed files in a table built into the program and unpacks them, keeping no state
 * of its own. A request path goes through resolve, which cuts it down and falls back to the start
 * page, to find, which searches the table; the entry it yields can then be given to decompress.
 * content_type works on the path text alone and does not consult the table.
 */
#include "assets/assets.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

namespace sorv::assets {

namespace generated {
// These two are only declared here; they are defined by the build step, and the functions of the
// same names below forward to them.
std::span<const Asset> table();
std::span<const std::string_view> script_hashes();
}  // namespace generated

std::span<const Asset> table() { return generated::table(); }

std::span<const std::string_view> script_hashes() { return generated::script_hashes(); }

const Asset* find(std::string_view path) {
  const auto entries = table();
  // The binary search relies on the table being sorted by path. It stops at the first entry not
  // less than the path, which may be a different one, hence the comparison that follows.
  const auto it = std::lower_bound(entries.begin(), entries.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == entries.end() || it->path != path) return nullptr;
  return &*it;
}

const Asset& resolve(std::string_view request_path) {
  // Searching for both marks at once cuts at whichever comes first: "/a.js?v=2#top" becomes
  // "/a.js".
  const auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  if (const Asset* hit = find(request_path)) return *hit;
  return *find("/index.html");  // the generator refuses a build without it
}

Result<std::string> decompress(const Asset& asset) {
  using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
  Decoder dec(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return fail("brotli: out of memory");

  std::string out;
  const std::uint8_t* next_in = asset.brotli.data();
  std::size_t avail_in = asset.brotli.size();
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    // The whole body is offered at the first call and the decoder advances next_in and avail_in
    // itself, so each round only has to supply fresh output space.
    const auto rc = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out,
                                                  &next_out, nullptr);
    // The bytes are kept before rc is examined, because the call that reports success can also
    // deliver output.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return fail("brotli: trailing bytes after the stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // No further input exists, so a request for more means the stream ended early; an empty
        // body ends here too.
        return fail("brotli: truncated stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail(std::string("brotli: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(dec.get())));
    }
  }
}

std::string_view content_type(std::string_view path) {
  struct Kind {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Kind, 19> kKinds{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".php", "text/plain; charset=utf-8"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
  }};
  // The extension is that of the last path segment only.
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension, so "/.html" gets the generic type.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const auto ext = name.substr(dot);
  for (const auto& k : kKinds) {
    if (ext.size() == k.ext.size() &&
        std::equal(ext.begin(), ext.end(), k.ext.begin(), [](char a, char b) {
          // Only the path's letter is lowered, so the extensions in kKinds must stay lower case.
          return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
        }))
      return k.type;
  }
  return "application/octet-stream";
}

}  // namespace sorv::assets
