/*
 * Tests the proxy settings: loading them from a JSON file, changing and saving them, and deciding
 * whether the web view runs without the protection it should have. The module keeps its state for
 * the whole process, so each fixture test points XDG_DATA_HOME at a new directory and calls
 * reset(). To test loading, a case first puts something at the config path, then resets, then asks
 * for the state. A hook counts the pool flushes that changes of the proxy must cause. The last
 * test needs none of this, because webview_proxy works on its argument alone.
 */
#include "proxy/proxy.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace proxy = sorv::proxy;

namespace {

// Gives each test its own data directory and flush counter. The hook survives
// proxy::testing::reset(), so tests can reset in the middle and keep counting.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sorv-proxy-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Must come before reset(), so that the state loaded afterwards comes from the temporary
    // directory and not from the user's own settings.
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    proxy::testing::reset();
    proxy::set_pool_flush_hook([this] { ++flushes_; });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it has to go before the fixture is destroyed.
    proxy::set_pool_flush_hook(nullptr);
    fs::remove_all(root_);
  }
  fs::path file() const { return *proxy::config_path(); }
  // The stream is a temporary that closes at the end of the statement, so the bytes are on file
  // before the module is asked to load them.
  void write_file(const std::string& bytes) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  std::string read_file() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  int flushes_ = 0;
};

// No content means that no file is written, which is a normal first start and not the same as a
// file with bad content.
struct FileCase {
  const char* name;
  std::optional<std::string> content;  // none: no file
  std::optional<std::string> url;
  bool required;
  bool load_failed;
};

// A file that cannot be understood sets load_failed and leaves required false, so callers have to
// look at both flags. Loading neither trims nor validates the url: blanks and an http scheme come
// back as written, unlike with set_proxy.
TEST_F(ProxyTest, LoadsEachStateOfTheFile) {
  const FileCase cases[] = {
      {"missing", std::nullopt, std::nullopt, false, false},
      {"required without url", R"({"required":true,"url":""})", std::nullopt, true, false},
      {"not json", "{required: true", std::nullopt, false, true},
      {"not utf-8", "{\"required\":true,\"url\":\"\xff\xfe\"}", std::nullopt, false, true},
      // Anything but the object this program writes fails closed; a member
      // that is missing takes its default.
      {"array", "[1,2]", std::nullopt, false, true},
      {"string", "\"socks5://127.0.0.1:9050\"", std::nullopt, false, true},
      {"null", "null", std::nullopt, false, true},
      {"required not a bool", R"({"required":"yes","url":""})", std::nullopt, false, true},
      {"required null", R"({"required":null})", std::nullopt, false, true},
      {"url not a string", R"({"required":false,"url":5})", std::nullopt, false, true},
      {"url null", R"({"url":null,"required":true})", std::nullopt, false, true},
      {"empty object", "{}", std::nullopt, false, false},
      {"required only", R"({"required":true})", std::nullopt, true, false},
      {"url kept with blanks", R"({"required":false,"url":"  socks5h://127.0.0.1:9050 "})",
       "  socks5h://127.0.0.1:9050 ", false, false},
      {"unvalidated url", R"({"url":"http://x"})", "http://x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the row before, so that "missing" really has none. write_file creates
    // the directories again when a row has content.
    fs::remove_all(root_);
    if (c.content) write_file(*c.content);
    proxy::testing::reset();
    EXPECT_EQ(proxy::current_proxy(), c.url);
    EXPECT_EQ(proxy::get_proxy_required(), c.required);
    EXPECT_EQ(proxy::proxy_load_failed(), c.load_failed);
    // The web view got no proxy: unprotected exactly when a flag is set.
    EXPECT_EQ(proxy::proxy_webview_unprotected(), c.required || c.load_failed);
  }
}

// Something exists at the path but cannot be read as a file. This must count as a failed load and
// not as a missing file, which would mean plain defaults.
TEST_F(ProxyTest, UnreadableFileFailsClosed) {
  fs::create_directories(file());  // a directory where the file should be
  proxy::testing::reset();
  EXPECT_TRUE(proxy::proxy_load_failed());
  EXPECT_TRUE(proxy::proxy_webview_unprotected());
}

// Setting the proxy, even to none, is an explicit choice that replaces the unreadable settings, so
// it ends the failure state.
TEST_F(ProxyTest, ClearingAfterALoadFailureRewritesTheFile) {
  write_file("garbage");
  proxy::testing::reset();
  ASSERT_TRUE(proxy::proxy_load_failed());
  ASSERT_TRUE(proxy::set_proxy(std::nullopt));
  EXPECT_FALSE(proxy::proxy_load_failed());
  EXPECT_EQ(read_file(), R"({"required":false,"url":""})");
  struct stat st{};
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file().parent_path() / "proxy.json.tmp"));
  EXPECT_EQ(flushes_, 1);
}

// The file holds a valid object again afterwards, but the flag in memory stays: the proxy that the
// bad file may have named is still unknown, and changing the other setting does not answer that.
TEST_F(ProxyTest, SetProxyRequiredDoesNotClearALoadFailure) {
  write_file("garbage");
  proxy::testing::reset();
  ASSERT_TRUE(proxy::set_proxy_required(false));
  EXPECT_TRUE(proxy::proxy_load_failed());
  EXPECT_EQ(read_file(), R"({"required":false,"url":""})");
}

// Either error or stored applies to a row. When error is set, the test expects the earlier proxy
// to stay and does not look at stored.
struct SetCase {
  const char* name;
  std::optional<std::string> input;
  std::optional<std::string> error;   // none: accepted
  std::optional<std::string> stored;  // the url afterwards when accepted
};

// Blanks are trimmed before the checks, and a no-break space counts as one, so a text of blanks
// alone clears the proxy just as no value does.
TEST_F(ProxyTest, SetProxyValidatesAndStoresTheTrimmedText) {
  const std::string credentials =
      "proxy credentials in the URL are not supported — use an unauthenticated local proxy "
      "(e.g. Tor on 127.0.0.1:9050)";
  const SetCase cases[] = {
      {"null clears", std::nullopt, std::nullopt, std::nullopt},
      {"blanks clear", " \t \u00a0", std::nullopt, std::nullopt},
      {"socks5h with blanks", "  socks5h://127.0.0.1:9050 \n", std::nullopt,
       "socks5h://127.0.0.1:9050"},
      {"socks5 host name", "socks5://proxy.example:1080", std::nullopt, "socks5://proxy.example:1080"},
      {"no port", "socks5://127.0.0.1", "proxy URL must include host and port", std::nullopt},
      {"http", "http://127.0.0.1:8080", "proxy scheme must be socks5 or socks5h, got 'http'", std::nullopt},
      {"upper-case scheme reported lower", "HTTPS://x:1", "proxy scheme must be socks5 or socks5h, got 'https'", std::nullopt},
      {"user name", "socks5://user@127.0.0.1:9050", credentials, std::nullopt},
      {"user and password", "socks5h://u:p@127.0.0.1:9050", credentials, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proxy::testing::reset();
    // This first call causes a flush of its own, so the count is taken after it and compared as a
    // difference. The known value also shows that a refused input leaves the setting alone.
    ASSERT_TRUE(proxy::set_proxy(std::string("socks5://127.0.0.1:1")));  // a known prior value
    const int flushes_before = flushes_;
    auto r = proxy::set_proxy(c.input);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_EQ(proxy::current_proxy(), std::optional<std::string>("socks5://127.0.0.1:1"));
      EXPECT_EQ(flushes_, flushes_before);  // refused: no flush
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(proxy::current_proxy(), c.stored);
      EXPECT_EQ(flushes_, flushes_before + 1);
      // A cleared proxy is written as an empty string, not as null, which the loader would refuse
      // as a bad file.
      EXPECT_EQ(read_file(), std::string(R"({"required":false,"url":")") + c.stored.value_or("") + "\"}");
    }
  }
}

// Only the prefix is compared, because the rest is the URL parser's own wording. rfind with
// position 0 looks for a match at the very start.
TEST_F(ProxyTest, NotAUrlNamesTheParserError) {
  auto r = proxy::set_proxy(std::string("socks5://[::1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("invalid proxy URL: ", 0), 0u) << r.error();
}

// Two equal calls give two flushes: set_proxy does not skip the flush when the value stays the
// same.
TEST_F(ProxyTest, UnchangedValueStillFlushes) {
  ASSERT_TRUE(proxy::set_proxy(std::string("socks5h://127.0.0.1:9050")));
  ASSERT_TRUE(proxy::set_proxy(std::string("socks5h://127.0.0.1:9050")));
  EXPECT_EQ(flushes_, 2);
}

// The new value takes effect in memory before the save is tried, so a full or broken disk cannot
// undo a stricter setting for the running program. The caller still gets the error.
TEST_F(ProxyTest, SaveErrorsKeepTheNewValueInMemory) {
  // The data directory cannot be created: its parent is a regular file.
  std::ofstream(root_ / "blocker") << "x";
  // The data home is the regular file itself, so no directory can be created below it, whatever
  // the rights of the user running the test.
  setenv("XDG_DATA_HOME", (root_ / "blocker").c_str(), 1);
  proxy::testing::reset();
  auto r = proxy::set_proxy_required(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("mkdir: ", 0), 0u) << r.error();
  EXPECT_TRUE(proxy::get_proxy_required());

  auto s = proxy::set_proxy(std::string("socks5://127.0.0.1:9050"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("mkdir: ", 0), 0u);
  EXPECT_EQ(proxy::current_proxy(), std::optional<std::string>("socks5://127.0.0.1:9050"));
  // The count of one also shows that set_proxy_required caused no flush.
  EXPECT_EQ(flushes_, 1);  // flushed even though the save failed
}

// Setting a proxy does not by itself protect the web view. Once a proxy is required, the answer
// stays "unprotected" until set_webview_proxied(true) records that the web view has one.
TEST_F(ProxyTest, WebViewFlagDecidesUnprotected) {
  ASSERT_TRUE(proxy::set_proxy(std::string("socks5h://127.0.0.1:9050")));
  EXPECT_FALSE(proxy::proxy_webview_unprotected());  // nothing required
  ASSERT_TRUE(proxy::set_proxy_required(true));
  EXPECT_TRUE(proxy::proxy_webview_unprotected());  // proxy set while running: not in the web view
  proxy::set_webview_proxied(true);
  EXPECT_FALSE(proxy::proxy_webview_unprotected());
}

// Opening a FIFO for reading normally waits for a writer, so a loader that opens the path in the
// plain way would hang here instead of failing an expectation.
TEST_F(ProxyTest, AFifoAtThePathFailsClosedWithoutWaiting) {
  fs::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  proxy::testing::reset();
  EXPECT_TRUE(proxy::proxy_load_failed());  // no writer ever comes: this must not block
  EXPECT_EQ(proxy::current_proxy(), std::nullopt);
}

// The web view gets a proxy only from a SOCKS5 URL with a host and a port,
// always written "socks5://host:port".
TEST(ProxyWebView, OnlySocksUrlsWithHostAndPortGiveAProxy) {
  struct Case {
    const char* configured;
    std::optional<std::string> webview;  // none: no proxy (the reason is checked apart)
  };
  const Case cases[] = {
      {"socks5h://127.0.0.1:9050", "socks5://127.0.0.1:9050"},
      {"socks5://h.example:1", "socks5://h.example:1"},
      {"SOCKS5H://Proxy.Example:1080", "socks5://Proxy.Example:1080"},
      {"Socks5://[::1]:9050/", "socks5://[::1]:9050"},
      {"socks5h://127.0.0.1:9050/path?q", "socks5://127.0.0.1:9050"},
      {"http://127.0.0.1:8080", std::nullopt},
      {"https://proxy.example:443", std::nullopt},
      {"socks4://127.0.0.1:1080", std::nullopt},
      {"socks5://127.0.0.1", std::nullopt},
      {"socks5h://:9050", std::nullopt},
      {"socks5h://[bad", std::nullopt},
      {"127.0.0.1:9050", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    auto got = proxy::webview_proxy(c.configured);
    // Turns an error into an empty optional, so one comparison covers both kinds of row.
    EXPECT_EQ(got.ok() ? std::optional<std::string>(*got) : std::nullopt, c.webview);
  }
  // The refusals carry the same texts that set_proxy gives for these two mistakes, so a change of
  // wording has to be made in both tests.
  EXPECT_EQ(proxy::webview_proxy("http://127.0.0.1:8080").error(),
            "proxy scheme must be socks5 or socks5h, got 'http'");
  EXPECT_EQ(proxy::webview_proxy("socks5://127.0.0.1").error(), "proxy URL must include host and port");
}

}  // namespace
