/*
 * Measures the resident memory of the program's process tree. read_proc turns status files into
 * entries, tree_of keeps the program's own descendants, and format_sample_line groups them by name
 * into one log line. The sampler writes that line while file logging is on, and has_renderer
 * searches the same kind of list for the watchdog. Nothing is cached between calls, so each answer
 * reads /proc afresh.
 */
#include "memlog/memlog.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/files.hpp"
#include "logger/logger.hpp"
#include "memlog/periodic.hpp"
#include "settings/settings.hpp"

namespace sorv::memlog {

namespace fs = std::filesystem;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Unsigned decimal with an optional leading '+', no other characters.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  // from_chars accepts no plus sign, so one is dropped here; "++5" still fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T value{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A value too large for T sets ec, and trailing characters leave ptr short of the end, so "12a"
  // gives none instead of 12.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }


// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // The lead byte narrows this range: E0 and F0 need a higher second byte to shut out overlong
    // forms, ED a lower one to shut out surrogates, and F4 a lower one to stay within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c < 0x80) { n = 1; }
    else if (c >= 0xC2 && c <= 0xDF) { n = 2; }
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if (c == 0xED) { n = 3; hi = 0x9F; }
    else if (c >= 0xE1 && c <= 0xEF) { n = 3; }
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else if (c >= 0xF1 && c <= 0xF3) { n = 4; }
    else return false;
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

Entry parse_status(std::uint32_t pid, std::string_view text) {
  Entry e;
  e.pid = pid;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without the npos test, nl + 1 would wrap to 0 and a last line without a line feed would be
    // read forever.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (starts_with(line, "Name:")) {
      e.name = std::string(trim(line.substr(5)));
    } else if (starts_with(line, "PPid:")) {
      e.ppid = parse_unsigned<std::uint32_t>(trim(line.substr(5))).value_or(0);
    } else if (starts_with(line, "VmRSS:")) {
      std::string_view v = trim(line.substr(6));
      while (v.size() >= 2 && v.substr(v.size() - 2) == "kB") v.remove_suffix(2);
      // "1234 kB" has lost its unit by now, and the second trim takes the space left behind. A
      // status without this line, such as a zombie's, keeps 0, and tree_of then leaves the process
      // out.
      e.rss_kib = parse_unsigned<std::uint64_t>(trim(v)).value_or(0);
    }
  }
  return e;
}

std::vector<Entry> read_proc(const fs::path& root) {
  std::vector<Entry> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root.c_str()), &::closedir);
  if (!dir) return out;
  while (const dirent* ent = ::readdir(dir.get())) {
    std::string_view name(ent->d_name);
    if (!valid_utf8(name)) continue;
    auto pid = parse_unsigned<std::uint32_t>(name);
    if (!pid) continue;
    // A process may exit between the listing and this read; it is then skipped like any unreadable
    // one.
    auto text = files::read_all(root / ent->d_name / "status");
    // A status file is read as text: one that is not UTF-8 (a process may
    // name itself with any bytes) counts as unreadable, so no such name ever
    // reaches the debug log.
    if (!text || !valid_utf8(*text)) continue;
    out.push_back(parse_status(*pid, *text));
  }
  return out;
}

// Passes repeat until one adds nothing, because a child may be listed before its parent. With own
// 10 and the entries 12 (parent 11) and 11 (parent 10), the first pass adds 11, the second 12, and
// the third ends the loop. No pid is added twice, so the loop ends even if parents form a circle.
std::vector<ProcRss> tree_of(const std::vector<Entry>& entries, std::uint32_t own) {
  std::vector<std::uint32_t> tree{own};
  auto in_tree = [&](std::uint32_t pid) { return std::find(tree.begin(), tree.end(), pid) != tree.end(); };
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& e : entries) {
      if (in_tree(e.ppid) && !in_tree(e.pid)) {
        tree.push_back(e.pid);
        grew = true;
      }
    }
  }
  std::vector<ProcRss> out;
  for (const auto& e : entries) {
    // Memory is tested here and not while the tree grows, so a process with none still links its
    // children to the tree.
    if (e.rss_kib != 0 && in_tree(e.pid)) out.push_back({e.name, e.rss_kib});
  }
  return out;
}

std::vector<ProcRss> process_tree_rss_at(const fs::path& root, std::uint32_t own) {
  return tree_of(read_proc(root), own);
}

std::vector<ProcRss> process_tree_rss() {
  return process_tree_rss_at("/proc", static_cast<std::uint32_t>(::getpid()));
}

// Sums are kept in KiB and rounded down only when printed, so the parts may add up to less than
// the total. For a with 2048 KiB and two processes b with 1536 KiB each, the line ends "rss
// total=5MB (3 processes): b=3MB x2 a=2MB".
std::optional<std::string> format_sample_line(const std::vector<ProcRss>& procs, std::string_view time) {
  if (procs.empty()) return std::nullopt;
  struct Group {
    std::string name;
    std::uint64_t kib = 0;
    std::uint32_t count = 0;
  };
  std::vector<Group> groups;
  std::uint64_t total = 0;
  for (const auto& p : procs) {
    total += p.rss_kib;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == p.name; });
    if (it == groups.end()) {
      groups.push_back({p.name, p.rss_kib, 1});
    } else {
      it->kib += p.rss_kib;
      it->count += 1;
    }
  }
  // Largest group first; the stable sort keeps groups of equal size in the order they were first
  // met.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.kib > b.kib; });
  std::string parts;
  for (const auto& g : groups) {
    if (!parts.empty()) parts += ' ';
    parts += g.name + "=" + std::to_string(g.kib / 1024) + "MB";
    if (g.count > 1) parts += " x" + std::to_string(g.count);
  }
  return "[LOG] " + std::string(time) + " [vessa] [memlog] rss total=" + std::to_string(total / 1024) + "MB (" +
         std::to_string(procs.size()) + " processes): " + parts;
}

std::optional<std::string> sample_line() { return format_sample_line(process_tree_rss(), iso8601_utc_now()); }

bool has_renderer(const std::vector<ProcRss>& procs) {
  return std::any_of(procs.begin(), procs.end(),
                     [](const ProcRss& p) { return p.name.find(kRendererName) != std::string::npos; });
}

bool renderer_alive() { return has_renderer(process_tree_rss()); }

std::uint64_t to_wall_ms(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // A negative count cast to unsigned would become a time far in the future.
  if (ns < 0) return 0;
  return static_cast<std::uint64_t>(ns) / 1'000'000u;
}

std::uint64_t wall_clock_ms() { return to_wall_ms(std::chrono::system_clock::now()); }

std::string iso8601_utc(std::chrono::system_clock::time_point t) {
  const std::uint64_t ms = to_wall_ms(t);
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0. A time 1,500 ms after the epoch prints as
  // "1970-01-01T00:00:01.500Z".
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03uZ", static_cast<long long>(tm.tm_year) + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned>(ms % 1000));
  return buf;
}

std::string iso8601_utc_now() { return iso8601_utc(std::chrono::system_clock::now()); }

void sampler_tick(const std::function<std::optional<std::string>()>& sample) {
  if (!settings::file_logging_enabled()) return;
  if (auto line = sample()) (void)logger::write_log(*line);
}

void sampler_tick() { sampler_tick([] { return sample_line(); }); }

void spawn_sampler() { spawn_periodic(std::chrono::seconds(300), [] { sampler_tick(); }); }

}  // namespace sorv::memlog
