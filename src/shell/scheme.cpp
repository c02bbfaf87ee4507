/*
 * Answers a page request from the embedded asset table. The path loses its query and fragment, is
 * looked up, and gives way to the index page when it is unknown; the body found is then
 * decompressed and labelled with its type.
 */
#include "shell/scheme.hpp"

#include <algorithm>

#include "assets/assets.hpp"

namespace sorv::shell::scheme {

namespace {

const assets::Asset* lookup(const context::Context& ctx, std::string_view path) {
  auto it = std::lower_bound(ctx.assets.begin(), ctx.assets.end(), path,
                             [](const assets::Asset& a, std::string_view p) { return a.path < p; });
  if (it != ctx.assets.end() && it->path == path) return &*it;
  // The table is documented as sorted; a plain scan keeps an unsorted one working.
  for (const auto& a : ctx.assets) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

// A prefix test, so "text/html; charset=utf-8" counts as well.
bool is_html(std::string_view content_type) { return content_type.substr(0, 9) == "text/html"; }

}  // namespace

Result<Response> serve(const context::Context& ctx, std::string_view path) {
  // "/assets/a.js?v=2#top" is looked up as "/assets/a.js".
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  std::string_view served = path;
  const assets::Asset* asset = path.empty() ? nullptr : lookup(ctx, path);
  if (!asset) {
    // `served` changes along with the asset, so the content type follows the file really sent: an
    // unknown "/users/7" goes out as the type of "/index.html".
    served = "/index.html";
    asset = lookup(ctx, served);
    if (!asset) return fail("asset not found: " + std::string(path));
  }
  auto body = assets::decompress(*asset);
  if (!body) return fail("decompress " + std::string(served) + ": " + body.error());
  Response r;
  r.body = std::move(*body);
  r.content_type = std::string(assets::content_type(served));
  if (is_html(r.content_type)) r.content_security_policy = ctx.content_security_policy;
  return r;
}

}  // namespace sorv::shell::scheme
