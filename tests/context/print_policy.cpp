// Prints the content-security policy the desktop program serves the page with.
#include <cstdio>

#include "context/context.hpp"

int main() {
  const auto ctx = sorv::context::build();
  std::fwrite(ctx.content_security_policy.data(), 1, ctx.content_security_policy.size(), stdout);
  return 0;
}
