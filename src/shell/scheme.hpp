// Serving the embedded files on the application's URI scheme.
#pragma once

#include <string>
#include <string_view>

#include "context/context.hpp"
#include "core/result.hpp"

namespace sorv::shell::scheme {

struct Response {
  std::string body;
  std::string content_type;
  std::string content_security_policy;  // set on HTML responses only
};

// The file at `path` ("/assets/index.js"); "/" and every path that is not in
// the table answer "/index.html". The body is decompressed; HTML carries the
// context's policy. Errors only when a body cannot be decompressed or the
// table has no "/index.html".
Result<Response> serve(const context::Context& ctx, std::string_view path);

}  // namespace sorv::shell::scheme
