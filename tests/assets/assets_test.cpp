/*
 * Checks the embedded web assets: the path table with its lookup, the fallback from a request to
 * the page, content types, script hashes, decompression, and the text of the page and its service
 * worker. Tests that need a body go through body_of, which chains find and decompress. The
 * directory in SORV_WEB_DIST_DIR is the reference for the table, so it must hold the same build
 * that was embedded. Expected script hashes are computed here with OpenSSL from the decompressed
 * bytes, independently of the library's own list.
 */
#include "assets/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <vector>

#include "core/identity.hpp"

namespace fs = std::filesystem;
using sorv::assets::Asset;

namespace {

// An unknown path gives "" without recording a failure, so a caller that needs the path to exist
// has to check that itself. A body that does not decompress also gives "", but marks the test as
// failed.
std::string body_of(std::string_view path) {
  const Asset* a = sorv::assets::find(path);
  if (!a) return {};
  auto text = sorv::assets::decompress(*a);
  EXPECT_TRUE(text.ok()) << path << ": " << (text.ok() ? "" : text.error());
  return text.ok() ? *text : std::string{};
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // The stream-buffer iterators copy raw bytes, white space included. A file that cannot be opened
  // yields "".
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the form a content-security policy uses for a script hash: the base64 digest after
// "sha256-", with the single quotes as part of the text.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Base64 turns each started group of 3 bytes into 4 characters, so the 32-byte digest gives 11
  // groups, 44 characters, plus the terminating NUL that the string conversion below relies on.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

}  // namespace

TEST(Table, SortedUniquePathsAndEveryEntryFound) {
  const auto table = sorv::assets::table();
  ASSERT_FALSE(table.empty());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(table[i].path.starts_with('/')) << table[i].path;
    if (i > 0) {
      // Strictly less, so a duplicate path fails here as well as a misplaced one.
      EXPECT_LT(table[i - 1].path, table[i].path);
    }
    // Compares addresses: find must return the table's own entry, not an equal copy. Trying all
    // entries includes the first and last, where a search over a sorted range tends to go wrong.
    EXPECT_EQ(sorv::assets::find(table[i].path), &table[i]) << table[i].path;
  }
}

// Near misses of real paths: other case, a trailing slash, a shortened name, a query. Cutting off
// the query is the work of resolve, not of find. "/!" sorts before "/.htaccess" and "/zzz" after
// "/youtube-proxy.php", so misses near both ends are covered.
TEST(Table, LookupIsExact) {
  for (std::string_view miss : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/index.htm",
                                "/assets/", "/assets/index.js?v=1", "/zzz", "/!"}) {
    EXPECT_EQ(sorv::assets::find(miss), nullptr) << miss;
  }
}

TEST(Table, NotFoundPageSharesTheIndexBody) {
  const Asset* index = sorv::assets::find("/index.html");
  const Asset* notFound = sorv::assets::find("/404.html");
  ASSERT_NE(index, nullptr);
  ASSERT_NE(notFound, nullptr);
  // Stored once, referenced twice.
  EXPECT_EQ(index->brotli.data(), notFound->brotli.data());
  EXPECT_EQ(index->brotli.size(), notFound->brotli.size());
  EXPECT_EQ(body_of("/404.html"), body_of("/index.html"));
  // No other entry shares a body.
  std::set<const std::uint8_t*> bodies;
  // The set keeps one address per distinct body. With one shared pair, 20 entries would give 19
  // addresses; a second shared pair would give 18, and a separate body for the not-found page 20.
  for (const auto& a : sorv::assets::table()) bodies.insert(a.brotli.data());
  EXPECT_EQ(bodies.size(), sorv::assets::table().size() - 1);
}

// The table holds the build output whole, dot files included, byte for byte.
TEST(Table, MatchesTheBuildOutput) {
  const fs::path dist = SORV_WEB_DIST_DIR;
  ASSERT_TRUE(fs::is_directory(dist)) << dist;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Table keys start with "/" and use forward slashes, so assets/index.js below the directory
    // becomes "/assets/index.js".
    const std::string path = "/" + fs::relative(e.path(), dist).generic_string();
    // Must come before the comparison: body_of gives "" for a missing path, which would equal an
    // empty file.
    ASSERT_NE(sorv::assets::find(path), nullptr) << path;
    EXPECT_EQ(body_of(path), read_file(e.path())) << path;
  }
  // The loop showed that each file has an entry. Equal counts, with paths being unique, then rule
  // out entries that have no file.
  EXPECT_EQ(sorv::assets::table().size(), files);  // the build ships "/404.html" itself
  // Named one by one because a file missing from the build output would be missing from the table
  // too, and the comparison above would still pass.
  for (std::string_view must : {"/index.html", "/assets/index.js", "/assets/hashCore.js",
                                "/assets/index.css", "/sw.js", "/version.json", "/.htaccess",
                                "/_redirects", "/robots.txt", "/manifest.webmanifest",
                                "/Sorvalines-favicon.png", "/Sorvalines-Wordmark.png",
                                "/Sorvalines-icon-192.png", "/Sorvalines-icon-512.png",
                                "/Sorvalines-maskable-512.png", "/Sorvalines-Logo-Blimo.png",
                                "/rss-proxy.php", "/youtube-proxy.php"}) {
    EXPECT_NE(sorv::assets::find(must), nullptr) << must;
  }
}

TEST(ScriptHashes, OnePerScriptOverTheDecompressedBytesSorted) {
  std::vector<std::string> expected;
  for (const auto& a : sorv::assets::table()) {
    // A browser hashes the script text it receives, so the digest has to cover the decompressed
    // bytes, not the stored brotli stream.
    if (a.path.ends_with(".js")) expected.push_back(sha256_source(body_of(a.path)));
  }
  // The table is ordered by path, the hash list by its own text, so the expected list needs
  // sorting before the comparison by index.
  std::sort(expected.begin(), expected.end());
  const auto hashes = sorv::assets::script_hashes();
  ASSERT_EQ(hashes.size(), expected.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(hashes[i], expected[i]);
    // 8 characters for the opening quote and "sha256-", 44 of base64 and 1 closing quote make 53.
    EXPECT_EQ(hashes[i].size(), 53u) << hashes[i];
  }
  // The service worker counts as a script.
  EXPECT_TRUE(std::find(hashes.begin(), hashes.end(), sha256_source(body_of("/sw.js"))) !=
              hashes.end());
}

TEST(Resolve, UnknownPathsGetThePage) {
  const Asset& index = *sorv::assets::find("/index.html");
  struct Case {
    std::string_view request;
    std::string_view served;
  };
  // The query or fragment is dropped before the lookup, so "/?route=/x" counts as "/". A missing
  // script also gets the page instead of an error, while "/404.html" keeps its own entry.
  for (const Case& c : std::initializer_list<Case>{
           {"/", "/index.html"},
           {"/npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m", "/index.html"},
           {"/assets/missing.js", "/index.html"},
           {"/404.html", "/404.html"},
           {"/assets/index.js", "/assets/index.js"},
           {"/Sorvalines-favicon.png?v=7", "/Sorvalines-favicon.png"},
           {"/manifest.webmanifest#x", "/manifest.webmanifest"},
           {"/?route=/x", "/index.html"},
       }) {
    const Asset& got = sorv::assets::resolve(c.request);
    // Compared by path, since "/index.html" and "/404.html" share one body and could not be told
    // apart by content.
    EXPECT_EQ(got.path, c.served == "/index.html" ? index.path : c.served) << c.request;
  }
}

TEST(ContentType, ByExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  // The type follows from the path text alone, so the paths need not be in the table. Case is
  // ignored ("/A.PNG"), a dot in a directory name does not count ("/a.js/readme"), and a name such
  // as "/.htaccess" has no known extension.
  for (const Case& c : std::initializer_list<Case>{
           {"/index.html", "text/html; charset=utf-8"},
           {"/assets/index.js", "text/javascript; charset=utf-8"},
           {"/x.mjs", "text/javascript; charset=utf-8"},
           {"/assets/index.css", "text/css; charset=utf-8"},
           {"/version.json", "application/json"},
           {"/manifest.webmanifest", "application/manifest+json"},
           {"/Sorvalines-favicon.png", "image/png"},
           {"/A.PNG", "image/png"},
           {"/p.jpg", "image/jpeg"},
           {"/p.svg", "image/svg+xml"},
           {"/p.ico", "image/x-icon"},
           {"/p.gif", "image/gif"},
           {"/f.woff2", "font/woff2"},
           {"/p.webp", "image/webp"},
           {"/sig.wasm", "application/wasm"},
           {"/robots.txt", "text/plain; charset=utf-8"},
           {"/rss-proxy.php", "text/plain; charset=utf-8"},
           {"/.htaccess", "application/octet-stream"},
           {"/_redirects", "application/octet-stream"},
           {"/a.js/readme", "application/octet-stream"},
           {"/x.unknown", "application/octet-stream"},
           {"", "application/octet-stream"},
       }) {
    EXPECT_EQ(sorv::assets::content_type(c.path), c.type) << c.path;
  }
}

TEST(Decompress, DamagedBodiesFailCleanly) {
  const Asset& index = *sorv::assets::find("/index.html");
  const std::vector<std::uint8_t> whole(index.brotli.begin(), index.brotli.end());

  std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + whole.size() / 2);
  auto r1 = sorv::assets::decompress(Asset{"/t", truncated});
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error(), "brotli: truncated stream");

  std::vector<std::uint8_t> trailing = whole;
  // One byte after the end of a complete stream is already an error, so an entry has to hold
  // exactly its stream.
  trailing.push_back(0);
  EXPECT_FALSE(sorv::assets::decompress(Asset{"/t", trailing}).ok());

  const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  auto r3 = sorv::assets::decompress(Asset{"/g", garbage});
  ASSERT_FALSE(r3.ok());
  // Only the prefix is fixed here; the rest of the message is left to the decoder.
  EXPECT_TRUE(r3.error().starts_with("brotli: ")) << r3.error();

  // No bytes at all is a failure too, not an empty file.
  EXPECT_FALSE(sorv::assets::decompress(Asset{"/e", {}}).ok());
}

// The page itself: no inline script or style, its own policy, fixed names.
TEST(Page, IndexHoldsNoInlineCodeAndLinksFixedNames) {
  const std::string html = body_of("/index.html");
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_EQ(html.find(" style="), std::string::npos);
  // Group 1 is the attributes, group 2 the body. [\s\S] also matches newlines, which "." does not,
  // and the lazy *? stops at the first closing tag, so two scripts are not read as one.
  const std::regex script_tag(R"(<script\b([^>]*)>([\s\S]*?)</script>)");
  int scripts = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag);
       it != std::sregex_iterator(); ++it, ++scripts) {
    EXPECT_NE((*it)[1].str().find("src="), std::string::npos) << it->str();
    EXPECT_TRUE((*it)[2].str().empty()) << it->str();
  }
  // Also catches a page in which the pattern matched nothing and the loop checked nothing.
  EXPECT_EQ(scripts, 1);
  EXPECT_NE(html.find(R"(<script type="module" crossorigin src="/assets/index.js">)"),
            std::string::npos);
  EXPECT_NE(html.find(R"(href="/assets/hashCore.js")"), std::string::npos);
  EXPECT_NE(html.find(R"(href="/assets/index.css")"), std::string::npos);
  EXPECT_NE(html.find(R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; )"),
            std::string::npos);
  EXPECT_NE(html.find(R"(<div id="root"></div>)"), std::string::npos);
}

// version.json carries the program's version, and the service worker's cache
// is named after the same build number.
TEST(Page, VersionFileAndServiceWorkerShareTheBuild) {
  const auto version = nlohmann::json::parse(body_of("/version.json"));
  EXPECT_EQ(version.at("version"), sorv::identity::kVersion);
  ASSERT_TRUE(version.at("build").is_number_integer());
  // The value is beyond the 32-bit range, hence the 64-bit type.
  const auto build = version.at("build").get<std::int64_t>();
  EXPECT_GT(build, 1'600'000'000'000);
  const std::string sw = body_of("/sw.js");
  // The number has to stand in the worker as the same decimal digits, so that a new build also
  // changes the cache name formed from it.
  EXPECT_NE(sw.find("const BUILD = " + std::to_string(build) + ";"), std::string::npos) << sw;
  EXPECT_NE(sw.find("'sorvalines-' + BUILD"), std::string::npos);
}
