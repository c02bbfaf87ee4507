#include "proxy/proxy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "url/url.hpp"

namespace sorv::proxy {
namespace {

std::mutex g_config_mutex;  // CONFIG; taken before g_webview_mutex when both are held
ProxyConfig g_config;
bool g_loaded = false;  // INIT: guarded by g_config_mutex

std::mutex g_webview_mutex;
bool g_webview_proxied = false;

std::mutex g_hook_mutex;
std::function<void()> g_flush_hook;

std::string os_error(int err) { return std::generic_category().message(err); }

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) { ++i; continue; }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Unicode White_Space code points (what a user may paste around a URL).
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the code point starting at i (input is valid UTF-8: it came as a JSON string).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { len = 1; return c; }
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else { len = 4; cp = c & 0x07; }
  if (i + len > s.size()) { len = 1; return 0xFFFD; }
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

std::string trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t len;
    if (!is_white_space(decode_at(s, start, len))) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t len;
    if (!is_white_space(decode_at(s, b, len))) break;
    end = b;
  }
  return std::string(s.substr(start, end - start));
}

// Reads the whole file when it is a regular file. A FIFO, device or socket
// is refused without being waited on (opening a FIFO for reading would block
// until a writer came).
std::optional<std::string> read_regular_file(const std::filesystem::path& path, int& err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return std::nullopt;
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) {
    err = EINVAL;
    return std::nullopt;
  }
  // Regular: read it through the shared reader (a regular file never blocks).
  return files::read_all(path, &err);
}

// Loads "proxy.json" into g_config. Called with g_config_mutex held.
void load_locked() {
  if (g_loaded) return;
  g_loaded = true;
  auto path = config_path();
  if (!path) return;
  int err = 0;
  auto text = read_regular_file(*path, err);
  if (!text) {
    // A missing file means the defaults; any other failure fails closed.
    if (err != ENOENT) g_config.load_failed = true;
    return;
  }
  if (!valid_utf8(*text)) {
    g_config.load_failed = true;
    return;
  }
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    g_config.load_failed = true;
    return;
  }
  // A file that holds something else than the object this program writes
  // fails closed too: a kill-switch that cannot be read is not read as off.
  // A member that is missing takes its default.
  const auto url = value.is_object() ? value.find("url") : value.end();
  const auto required = value.is_object() ? value.find("required") : value.end();
  if (!value.is_object() || (url != value.end() && !url->is_string()) ||
      (required != value.end() && !required->is_boolean())) {
    g_config.load_failed = true;
    return;
  }
  if (url != value.end()) {
    const auto& s = url->get_ref<const std::string&>();
    if (!s.empty()) g_config.url = s;
  }
  if (required != value.end()) g_config.required = required->get<bool>();
}

ProxyConfig snapshot() {
  std::lock_guard lock(g_config_mutex);
  load_locked();
  return g_config;
}

void run_flush_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_flush_hook;
  }
  if (hook) hook();
}

}  // namespace

std::optional<std::filesystem::path> config_path() {
  auto dir = paths::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "proxy.json";
}

std::optional<std::string> current_proxy() { return snapshot().url; }
bool get_proxy_required() { return snapshot().required; }
bool proxy_required() { return get_proxy_required(); }
bool proxy_load_failed() { return snapshot().load_failed; }

bool proxy_webview_unprotected() {
  std::lock_guard lock(g_config_mutex);
  load_locked();
  if (!g_config.required && !g_config.load_failed) return false;
  std::lock_guard web_lock(g_webview_mutex);
  return !g_webview_proxied;
}

void restrict_perms(const std::filesystem::path& path) { (void)::chmod(path.c_str(), 0600); }

Result<void> save_to_disk(const ProxyConfig& config) {
  auto path = config_path();
  if (!path) return fail("no config dir");
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail("mkdir: " + ec.message());

  nlohmann::ordered_json doc;
  doc["required"] = config.required;
  doc["url"] = config.url.value_or("");
  const std::string text = doc.dump();

  const auto tmp = path->parent_path() / "proxy.json.tmp";
  if (auto written = files::write_all(tmp, text); !written) {
    return fail("write: " + written.error());
  }
  restrict_perms(tmp);
  if (::rename(tmp.c_str(), path->c_str()) != 0) return fail("rename: " + os_error(errno));
  restrict_perms(*path);
  return ok();
}

Result<void> set_proxy_required(bool required) {
  std::lock_guard lock(g_config_mutex);
  load_locked();
  g_config.required = required;
  return save_to_disk(g_config);
}

Result<void> set_proxy(const std::optional<std::string>& url) {
  {
    std::lock_guard lock(g_config_mutex);
    load_locked();
  }
  std::optional<std::string> next;
  if (url) {
    std::string trimmed = trim_white_space(*url);
    if (!trimmed.empty()) {
      auto parsed = url::Url::parse(trimmed);
      if (!parsed) return fail("invalid proxy URL: " + parsed.error());
      const auto& scheme = parsed->scheme();
      if (scheme != "socks5" && scheme != "socks5h") {
        return fail("proxy scheme must be socks5 or socks5h, got '" + scheme + "'");
      }
      const auto& host = parsed->host();
      if (!host || host->kind == url::HostKind::Empty || !parsed->port()) {
        return fail("proxy URL must include host and port");
      }
      if (parsed->has_credentials()) {
        return fail(
            "proxy credentials in the URL are not supported — use an unauthenticated local "
            "proxy (e.g. Tor on 127.0.0.1:9050)");
      }
      next = std::move(trimmed);
    }
  }
  Result<void> saved = ok();
  {
    std::lock_guard lock(g_config_mutex);
    g_config.url = std::move(next);
    g_config.load_failed = false;
    saved = save_to_disk(g_config);
  }
  run_flush_hook();
  return saved;
}

void set_webview_proxied(bool proxied) {
  std::lock_guard lock(g_webview_mutex);
  g_webview_proxied = proxied;
}

Result<std::string> webview_proxy(std::string_view configured) {
  auto parsed = url::Url::parse(configured);
  if (!parsed) return fail(parsed.error());
  const auto& scheme = parsed->scheme();  // lower case, whatever the text's case
  if (scheme != "socks5" && scheme != "socks5h") {
    return fail("proxy scheme must be socks5 or socks5h, got '" + scheme + "'");
  }
  const auto& host = parsed->host();
  if (!host || host->kind == url::HostKind::Empty || !parsed->port()) {
    return fail("proxy URL must include host and port");
  }
  // The web view lets a SOCKS5 proxy resolve names under either scheme.
  return "socks5://" + parsed->host_with_port();
}

void set_pool_flush_hook(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_flush_hook = std::move(hook);
}

namespace testing {
void reset() {
  std::lock_guard lock(g_config_mutex);
  g_config = ProxyConfig{};
  g_loaded = false;
  std::lock_guard web_lock(g_webview_mutex);
  g_webview_proxied = false;
}
}  // namespace testing

}  // namespace sorv::proxy
