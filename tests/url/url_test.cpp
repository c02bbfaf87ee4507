#include <gtest/gtest.h>

#include "url/url.hpp"

TEST(UrlBasics, Placeholder) { EXPECT_TRUE(sorv::url::Url::parse("https://x/").ok()); }
