// The Web Platform Tests URL data: every input, with or without a base, must
// parse to the same components a browser reports, or fail where a browser
// throws.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

using sorv::url::Url;

// Inputs whose expected result we cannot reproduce, with the reason.
// None at present: the map stays so that a case that cannot pass is listed
// here, by input, with its reason.
const std::map<std::string, std::string> kKnownDifferences = {};

nlohmann::json load_cases() {
  const std::string path = std::string(SORV_VECTORS_DIR) + "/wpt-urltestdata.json";
  std::ifstream in(path);
  if (!in) return nullptr;
  return nlohmann::json::parse(in);
}

// Answers "" when the case passes, else what differs.
std::string check_case(const nlohmann::json& c) {
  const std::string input = c.at("input").get<std::string>();
  const bool expect_failure = c.value("failure", false);
  std::optional<Url> base;
  if (c.contains("base") && !c.at("base").is_null()) {
    auto b = Url::parse(c.at("base").get<std::string>());
    if (!b) return expect_failure ? "" : "base did not parse: " + b.error();
    base = std::move(*b);
  }
  auto parsed = Url::parse(input, base ? &*base : nullptr);
  if (expect_failure) return parsed ? "parsed to " + parsed->href() + " but should fail" : "";
  if (!parsed) return "failed: " + parsed.error();
  const Url& u = *parsed;
  std::string diff;
  auto cmp = [&](const char* key, const std::string& got) {
    if (!c.contains(key)) return;
    const auto want = c.at(key).get<std::string>();
    if (want != got) diff += std::string(" ") + key + ": got '" + got + "' want '" + want + "';";
  };
  cmp("href", u.href());
  cmp("protocol", u.protocol());
  cmp("username", u.username());
  cmp("password", u.password());
  cmp("host", u.host_with_port());
  cmp("hostname", u.hostname());
  cmp("port", u.port_string());
  cmp("pathname", u.pathname());
  cmp("search", u.search());
  cmp("hash", u.hash());
  cmp("origin", u.origin());
  // The serialised form must read back as itself.
  if (diff.empty()) {
    auto again = Url::parse(u.href());
    if (!again) diff = " href does not parse again: " + again.error();
    else if (again->href() != u.href()) diff = " href re-parses to " + again->href();
  }
  return diff;
}

TEST(WptUrlTestData, EveryCaseMatchesTheBrowser) {
  const auto cases = load_cases();
  ASSERT_FALSE(cases.is_null()) << "cannot read " << SORV_VECTORS_DIR << "/wpt-urltestdata.json";
  int checked = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;  // comment lines
    ++checked;
    const std::string input = c.at("input").get<std::string>();
    const std::string diff = check_case(c);
    const auto known = kKnownDifferences.find(input);
    if (known != kKnownDifferences.end()) {
      EXPECT_FALSE(diff.empty()) << "listed as a known difference but passes now: " << input;
      continue;
    }
    EXPECT_EQ(diff, "") << "input: " << nlohmann::json(input).dump()
                        << " base: " << c.value("base", nlohmann::json()).dump();
  }
  EXPECT_GT(checked, 800);
}

}  // namespace
