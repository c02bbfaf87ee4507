// The program's process tree as /proc shows it (the main process and the
// web engine's helpers), resident-memory sample lines for the debug log, and
// the renderer test the watchdog uses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorv::memlog {

// One process as read from /proc/<pid>/status.
struct Entry {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::string name;
  std::uint64_t rss_kib = 0;
};

// One process of the program's tree with memory in use.
struct ProcRss {
  std::string name;
  std::uint64_t rss_kib = 0;
  bool operator==(const ProcRss&) const = default;
};

// The renderer's executable name as Linux shows it (15 characters kept).
inline constexpr std::string_view kRendererName = "WebKitWebProces";

// Reads the "Name:", "PPid:" and "VmRSS:" lines of a status file; missing or
// unreadable fields stay empty / 0, a later line wins over an earlier one.
Entry parse_status(std::uint32_t pid, std::string_view text);

// Every readable <root>/<pid>/status, in directory order; empty when the
// root cannot be listed.
std::vector<Entry> read_proc(const std::filesystem::path& root);

// The processes descending from `own` (itself included), in entry order,
// leaving out those with no resident memory.
std::vector<ProcRss> tree_of(const std::vector<Entry>& entries, std::uint32_t own);

// tree_of(read_proc(root), own).
std::vector<ProcRss> process_tree_rss_at(const std::filesystem::path& root, std::uint32_t own);
// The running program's tree from /proc.
std::vector<ProcRss> process_tree_rss();

// "[LOG] <time> [vessa] [memlog] rss total=…MB (N processes): name=…MB xK …",
// or none for an empty list.
std::optional<std::string> format_sample_line(const std::vector<ProcRss>& procs, std::string_view time);
std::optional<std::string> sample_line();

bool has_renderer(const std::vector<ProcRss>& procs);
bool renderer_alive();

// "2026-12-17T04:50:09.123Z"; times before the epoch give the epoch.
std::string iso8601_utc(std::chrono::system_clock::time_point t);
std::string iso8601_utc_now();

// Milliseconds since the epoch (0 before it).
std::uint64_t to_wall_ms(std::chrono::system_clock::time_point t);
std::uint64_t wall_clock_ms();

// Wall-clock ms of the latest heartbeat from the page; 0 = none yet.
inline std::atomic<std::uint64_t> LAST_HEARTBEAT_MS{0};

// One sampler tick: a sample line to the debug log while file logging is on.
// With logging off nothing is read (the sample is not taken) or written.
void sampler_tick();
void sampler_tick(const std::function<std::optional<std::string>()>& sample);
// Starts the 300 s sampler on the runtime (first tick at once); returns at once.
void spawn_sampler();

}  // namespace sorv::memlog
