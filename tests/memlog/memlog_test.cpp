/*
 * Checks how the memory use of a process and its descendants is read from /proc and turned into a
 * log line. parse_status reads one status text, tree_of picks the entries below a given pid,
 * process_tree_rss_at does both for a directory, and format_sample_line groups the outcome by
 * name. Made-up texts and a fake directory keep the expected numbers fixed; one test forks a real
 * child to try the live /proc. The sampler test comes last and changes XDG_DATA_HOME and the file
 * logging setting.
 */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "memlog/memlog.hpp"
#include "settings/settings.hpp"

namespace fs = std::filesystem;
using sorv::memlog::Entry;
using sorv::memlog::ProcRss;

namespace {

// Holds the fake /proc or the data directory of one test and removes it with all its content at
// the end of the scope.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "sorv-memlog-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::error_code ec; fs::remove_all(path, ec); }
};

// Surrounds the wanted fields with lines the parser has to pass over. VmPeak carries a different
// number, so taking the wrong memory line would show. The Pid line says 9 for all processes, so
// the pid has to come from elsewhere, such as the directory name.
std::string status(const std::string& name, unsigned ppid, unsigned long long kib) {
  return "Name:\t" + name + "\nUmask:\t0022\nState:\tS (sleeping)\nPid:\t9\nPPid:\t" + std::to_string(ppid) +
         "\nVmPeak:\t  999 kB\nVmRSS:\t  " + std::to_string(kib) + " kB\nThreads:\t1\n";
}

// A fake /proc: pid -> status text.
void add_proc(const fs::path& root, const std::string& dir, const std::string& text) {
  // dir is a string so that tests can also add names that are not pids. The temporary stream
  // closes at the end of its statement, so the text is complete before anything reads it.
  fs::create_directories(root / dir);
  std::ofstream(root / dir / "status", std::ios::binary) << text;
}

}  // namespace

// A field that is absent or unreadable stays empty or 0 and does not reject the entry. Keys must
// match in full, so PPidX is ignored, and white space around a value is trimmed, including a
// carriage return. 99999999999 is above the 32-bit maximum of 4294967295 and gives 0, not a
// wrapped number.
TEST(ProcStatus, ParsesFields) {
  struct Case {
    std::string text;
    std::string name;
    std::uint32_t ppid;
    std::uint64_t kib;
  };
  const Case cases[] = {
      {status("WebKitWebProces", 42, 123456), "WebKitWebProces", 42, 123456},
      {"Name:  spaced name \r\nPPid:\t7\r\nVmRSS:\t 10 kB\r\n", "spaced name", 7, 10},
      {"Name:\tk\nPPid:\t2\n", "k", 2, 0},                              // kernel thread: no VmRSS
      {"VmRSS:\t5 kB\n", "", 0, 5},                                      // no Name, no PPid
      {"Name:\ta\nName:\tb\nVmRSS: 1 kB\nVmRSS: 2 kB\n", "b", 0, 2},     // later line wins
      {"Name:\tx\nPPid:\tabc\nVmRSS:\tlots kB\n", "x", 0, 0},            // unreadable numbers
      {"Name:\tx\nPPid:\t99999999999\nVmRSS:\t3kBkB\n", "x", 0, 3},      // u32 overflow; every kB dropped
      {"Name:\tx\nPPidX:\t5\nVmRSSy:\t5\n", "x", 0, 0},                  // other keys
      {"Name:\tx\nPPid:\t+5\n", "x", 5, 0},
  };
  for (const auto& c : cases) {
    Entry e = sorv::memlog::parse_status(1, c.text);
    EXPECT_EQ(e.name, c.name) << c.text;
    EXPECT_EQ(e.ppid, c.ppid) << c.text;
    EXPECT_EQ(e.rss_kib, c.kib) << c.text;
  }
}

// From 100, its children 102 and 104 join first. 103 stands before 102 in the list, so it needs
// another pass once its parent is known.
TEST(ProcTree, WalksDescendantsInPasses) {
  // own = 100. 103 is listed before its parent 102; 104 has no memory but
  // its child 105 still joins; 200 has no PPid line; 300 is unrelated.
  const std::vector<Entry> entries = {
      {1, 0, "init", 500},       {103, 102, "grandchild", 2048}, {100, 1, "sorvalines", 4096},
      {102, 100, "child", 1024}, {104, 100, "zombie", 0},        {105, 104, "orphan-ish", 3072},
      {200, 0, "noppid", 10},    {300, 1, "other", 10},
  };
  // The result keeps the order of the input, which puts the grandchild first. 104 is left out for
  // having no memory, yet it links 105 to the tree.
  const std::vector<ProcRss> expected = {
      {"grandchild", 2048}, {"sorvalines", 4096}, {"child", 1024}, {"orphan-ish", 3072}};
  EXPECT_EQ(sorv::memlog::tree_of(entries, 100), expected);
  EXPECT_TRUE(sorv::memlog::tree_of(entries, 999).empty());
  // The program itself counts even without a PPid line.
  EXPECT_EQ(sorv::memlog::tree_of(entries, 200), (std::vector<ProcRss>{{"noppid", 10}}));
}

TEST(ProcTree, ReadsAFakeProcDirectory) {
  TempDir dir;
  add_proc(dir.path, "10", status("main", 1, 2048));
  add_proc(dir.path, "11", status("WebKitWebProces", 10, 4096));
  add_proc(dir.path, "12", status("WebKitNetworkPr", 10, 1024));
  add_proc(dir.path, "13", status("elsewhere", 1, 1024));
  add_proc(dir.path, "self", status("self", 10, 1));        // not a number
  add_proc(dir.path, "99999999999", status("big", 10, 1));  // not a u32
  fs::create_directories(dir.path / "14");                   // no status file: skipped
  std::ofstream(dir.path / "15") << "a file";                // not a directory
  // A status that is not UTF-8 is unreadable as text: skipped, and so is its child.
  add_proc(dir.path, "16", status("bad\xFFname", 10, 512));
  add_proc(dir.path, "17", status("under-bad", 16, 512));
  // C0 AF has the outward form of a two-byte sequence but is an overlong encoding, which UTF-8
  // forbids, so checking only the lead and continuation bits would let it through.
  add_proc(dir.path, "18", status("over\xC0\xAFlong", 10, 512));

  auto procs = sorv::memlog::process_tree_rss_at(dir.path, 10);
  // Directory iteration has no fixed order, so the list is sorted before comparing. Capitals sort
  // before small letters, hence main comes last.
  std::sort(procs.begin(), procs.end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(procs, (std::vector<ProcRss>{{"WebKitNetworkPr", 1024}, {"WebKitWebProces", 4096}, {"main", 2048}}));
  EXPECT_TRUE(sorv::memlog::has_renderer(procs));

  // A root that does not exist gives an empty list, not an error.
  EXPECT_TRUE(sorv::memlog::process_tree_rss_at(dir.path / "missing", 10).empty());
}

// Groups are ordered by their sum, largest first, and xN appears only for more than one process. R
// is 3 x 204,800 = 614,400 KiB, exactly 600MB; P is 300,000 / 1,024 = 292.9, cut to 292. The total
// of 965,600 KiB is 942.9, cut to 942.
TEST(SampleLine, FormatsGroups) {
  const std::string t = "2026-01-02T03:04:05.006Z";
  const std::vector<ProcRss> procs = {
      {"P", 300'000}, {"R", 204'800}, {"N", 51'200}, {"R", 204'800}, {"R", 204'800}};
  EXPECT_EQ(sorv::memlog::format_sample_line(procs, t).value(),
            "[LOG] 2026-01-02T03:04:05.006Z [vessa] [memlog] rss total=942MB (5 processes): "
            "R=600MB x3 P=292MB N=50MB");

  // Equal sums keep first-appearance order; 1,023 KiB is 0MB; an empty name
  // forms its own group; one process still says "processes".
  EXPECT_EQ(sorv::memlog::format_sample_line({{"b", 2048}, {"a", 1024}, {"a", 1024}, {"", 1023}}, t).value(),
            "[LOG] " + t + " [vessa] [memlog] rss total=4MB (4 processes): b=2MB a=2MB x2 =0MB");
  EXPECT_EQ(sorv::memlog::format_sample_line({{"solo", 1023}}, t).value(),
            "[LOG] " + t + " [vessa] [memlog] rss total=0MB (1 processes): solo=0MB");
  // Totals are summed in KiB before converting: 3 x 700 KiB = 2MB, not 0.
  EXPECT_EQ(sorv::memlog::format_sample_line({{"x", 700}, {"y", 700}, {"z", 700}}, t).value(),
            "[LOG] " + t + " [vessa] [memlog] rss total=2MB (3 processes): x=0MB y=0MB z=0MB");
  // Without processes there is no line at all, rather than one showing zero.
  EXPECT_FALSE(sorv::memlog::format_sample_line({}, t).has_value());
}

// The name is searched for as a case-sensitive substring. Linux cuts process names to 15
// characters, so the form to expect in /proc is WebKitWebProces without the final s; the full name
// contains it and matches too.
TEST(SampleLine, RendererNames) {
  struct Case {
    const char* name;
    bool renderer;
  };
  const Case cases[] = {{"WebKitWebProces", true},  {"WebKitWebProcess", true}, {"xWebKitWebProcesy", true},
                        {"webkitwebproces", false}, {"WebKitNetworkPr", false}, {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(sorv::memlog::has_renderer({{c.name, 1}}), c.renderer) << c.name;
  }
}

TEST(Clock, Iso8601) {
  using namespace std::chrono;
  EXPECT_EQ(sorv::memlog::iso8601_utc(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  // Times before 1970 are held at the epoch instead of producing a negative date.
  EXPECT_EQ(sorv::memlog::iso8601_utc(system_clock::time_point{} - seconds(5)), "1970-01-01T00:00:00.000Z");
  // The extra 999 microseconds must be cut off, not rounded up to .124.
  EXPECT_EQ(sorv::memlog::iso8601_utc(system_clock::time_point{} + milliseconds(1'700'000'000'123) +
                                      microseconds(999)),
            "2023-11-14T22:13:20.123Z");
  // The result is unsigned, so without the clamp one millisecond before the epoch would turn into
  // a huge number.
  EXPECT_EQ(sorv::memlog::to_wall_ms(system_clock::time_point{} - milliseconds(1)), 0u);
  EXPECT_TRUE(std::regex_match(sorv::memlog::iso8601_utc_now(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

TEST(ProcTree, SeesThisProcessAndItsChild) {
  // The real /proc: this test process, then a child it started.
  auto before = sorv::memlog::process_tree_rss();
  ASSERT_FALSE(before.empty());
  // Until exec succeeds the child still carries the test's own name, so the parent has to poll for
  // "sleep". If exec fails, the child leaves through _exit and does not go on to run the remaining
  // tests.
  pid_t child = ::fork();
  if (child == 0) {
    ::execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool seen = false;
  // Up to 100 tries 20 ms apart make about two seconds, well within the five the child sleeps. It
  // is then killed and reaped so that it does not outlive the test.
  for (int i = 0; i < 100 && !seen; ++i) {
    for (const auto& p : sorv::memlog::process_tree_rss()) seen = seen || p.name == "sleep";
    if (!seen) ::usleep(20'000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(sorv::memlog::renderer_alive());
}

// The sample function counts its calls, which shows that the setting is consulted before any
// sampling work and not merely before writing.
TEST(Sampler, ReadsAndWritesNothingWhileFileLoggingIsOff) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
  const fs::path log = dir.path / "app.sorvalines.desktop" / "debug.log";
  int samples = 0;
  auto sample = [&]() -> std::optional<std::string> {
    ++samples;
    return std::string("[LOG] sample line");
  };
  sorv::memlog::sampler_tick(sample);
  EXPECT_EQ(samples, 0);  // /proc not read
  EXPECT_FALSE(fs::exists(log));

  ASSERT_TRUE(sorv::settings::set_file_logging(true).ok());
  sorv::memlog::sampler_tick(sample);
  EXPECT_EQ(samples, 1);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // A substring search leaves room for other text in the log around the sample.
  EXPECT_NE(text.find("[LOG] sample line"), std::string::npos) << text;
}
