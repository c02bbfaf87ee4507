// Where the page comes from in this (release) build, and the web engine
// pattern the page globals are injected under.
#include <gtest/gtest.h>

#include "shell/bridge.hpp"
#include "shell/page_root.hpp"

namespace sorv::shell {
namespace {

TEST(PageRoot, AReleaseBuildServesTheEmbeddedFilesOnly) {
  EXPECT_EQ(page_root(), "vessa://localhost/");
  // The development server's address is foreign content here.
  EXPECT_FALSE(bridge::is_local_content("http://localhost:3000/"));
  EXPECT_TRUE(bridge::is_local_content("vessa://localhost/"));
}

TEST(PageRoot, PatternsLeaveThePortOut) {
  struct Case {
    const char* root;
    const char* pattern;
  } cases[] = {
      {"vessa://localhost/", "vessa://localhost/*"},
      {"http://localhost:3000/", "http://localhost/*"},
      {"http://127.0.0.1:3000/", "http://127.0.0.1/*"},
      {"http://[::1]:3000/", "http://[::1]/*"},
      {"http://[::1]/", "http://[::1]/*"},
      {"http://localhost:3000", "http://localhost/*"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_pattern(c.root), c.pattern) << c.root;
}

}  // namespace
}  // namespace sorv::shell
