/*
 * Checks which web links and lightning invoices are accepted, in what form they come back, and how
 * an accepted one is handed to xdg-open. The two checkers are pure functions driven by tables of
 * input, outcome and text. The launch test puts a stub script first on PATH, lets it record its
 * arguments in a temporary file and polls that file, since the launches run in the background. It
 * also scans /proc to see that finished children are reaped. PATH belongs to the whole process, so
 * that test puts the old value back at its end.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "opener/opener.hpp"

namespace fs = std::filesystem;
using sorv::opener::check_lightning;
using sorv::opener::check_web_link;

namespace {

struct Case {
  std::string in;
  std::string want;  // the launched target, or the error text
  bool ok;
};

// A row with the wrong outcome ends the table, because its text would be compared with the wrong
// kind of result; a row with only the wrong text lets the rest run. The checker is a plain
// function pointer, so a lambda passed here must not capture anything.
void run_table(const std::vector<Case>& cases, sorv::Result<std::string> (*check)(std::string_view)) {
  for (const auto& c : cases) {
    auto r = check(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in << " -> " << (r.ok() ? *r : r.error());
    EXPECT_EQ(r.ok() ? *r : r.error(), c.want) << c.in;
  }
}

// Owns a fresh directory for one test and deletes it with its contents when the test leaves its
// scope, also after a failed ASSERT.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable string and not a temporary.
    std::string tmpl = (fs::temp_directory_path() / "sorv-opener-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  ~TempDir() { std::error_code ec; fs::remove_all(path, ec); }
};

// A file that does not exist reads as an empty string. The polling loop in the launch test relies
// on this until the stub has written its first record.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Children of this process that exited but were never waited for.
int zombie_children() {
  // Reads the state and parent pid from each /proc/<pid>/stat. Entries that are not processes, and
  // processes that end during the scan, have no readable stat file and are skipped.
  int n = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& d : fs::directory_iterator("/proc")) {
    std::ifstream st(d.path() / "stat");
    std::string line;
    if (!std::getline(st, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are read after the last one. For "12 (a) b) Z 7" the text from close + 2 is "Z 7": state Z,
    // parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (state == "Z" && ppid == me) ++n;
  }
  return n;
}

}  // namespace

// Accepted links come back in normal form: the scheme and host are lowered, the default port goes,
// and the path keeps its case. Characters such as $( ) ; | & stay as they are, so the launcher
// must not pass the link through a shell.
TEST(WebLink, Checks) {
  const std::string host_part = "https://example.com/";
  // Exactly at the limit: the prefix is 20 characters, so 4076 letters bring it to 4096. The same
  // link with one more letter is refused.
  const std::string long_ok = host_part + std::string(4096 - host_part.size(), 'a');
  run_table(
      {
          {"https://example.com", "https://example.com/", true},
          {"  https://example.com/a b \n", "https://example.com/a%20b", true},
          {"HTTPS://EXAMPLE.COM:443/P?q=1#f", "https://example.com/P?q=1#f", true},
          {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", true},
          {"https://b\xC3\xBC" "cher.de/", "https://xn--bcher-kva.de/", true},
          {"https://example.com/\"'$(x)`;|&", "https://example.com/%22'$(x)%60;|&", true},
          {long_ok, long_ok, true},
          {long_ok + "a", "url missing or too long", false},
          {"", "url missing or too long", false},
          {" \t\n ", "url missing or too long", false},
          {"https://exa\tmple.com/", "url contains control characters", false},
          {"https://example.com/\x7f", "url contains control characters", false},
          {"https://example.com/\xC2\x85x", "url contains control characters", false},  // U+0085
          {"/just/a/path", "invalid url: ", false},
          {"ftp://example.com/", "refused scheme: ftp", false},
          {"file:///etc/passwd", "refused scheme: file", false},
          {"javascript:alert(1)", "refused scheme: javascript", false},
          {"mailto:a@example.com", "refused scheme: mailto", false},
          {"https://", "invalid url: ", false},
      },
      [](std::string_view in) -> sorv::Result<std::string> {
        auto r = check_web_link(in);
        // The parser's own texts are its business: compare up to the prefix.
        if (!r && r.error().rfind("invalid url: ", 0) == 0) return sorv::fail("invalid url: ");
        return r;
      });
}

// The part after "ln" and the network is an optional amount, then the last "1", then the data. In
// "lnbc25001" plus the data, the amount is 2500 and the final 1 separates, which works because
// bech32 data has no "1". All upper case is accepted and lowered, but the mixed "Lightning:" is
// refused. Nineteen data characters are too few; twenty with a "b" fail on the alphabet.
TEST(Lightning, Checks) {
  const std::string d20 = "qpzry9x8gf2tvdw0s3jn";  // 20 bech32 characters
  run_table(
      {
          {"lightning:lnbc1" + d20, "lightning:lnbc1" + d20, true},
          {"  lightning:lnbc2500u1" + d20 + "\n", "lightning:lnbc2500u1" + d20, true},
          {"LIGHTNING:LNBC2500U1QPZRY9X8GF2TVDW0S3JN", "lightning:lnbc2500u1" + d20, true},
          {"lightning:lnbcrt50n1" + d20, "lightning:lnbcrt50n1" + d20, true},
          {"lightning:lntb10m1" + d20, "lightning:lntb10m1" + d20, true},
          {"lightning:lnsb1000p1" + d20, "lightning:lnsb1000p1" + d20, true},
          {"lightning:lnbc25001" + d20, "lightning:lnbc25001" + d20, true},  // last "1" separates
          {"", "invoice missing or too long", false},
          {"   ", "invoice missing or too long", false},
          {"lightning:lnbc1" + std::string(4096, 'q'), "invoice missing or too long", false},
          {"lightning:lnbc1" + d20 + "\x01", "invoice contains control characters", false},
          {"lightning:lnbc1\t" + d20, "invoice contains control characters", false},
          {"Lightning:lnbc1" + d20, "not a lightning: URI", false},
          {"lightning", "not a lightning: URI", false},
          {"bitcoin:lnbc1" + d20, "not a lightning: URI", false},
          {"lightning:", "not a BOLT-11 invoice", false},
          {"lightning:lnxx1" + d20, "not a BOLT-11 invoice", false},
          {"lightning:ln", "not a BOLT-11 invoice", false},
          {"lightning:lnbc", "invoice has no separator", false},
          {"lightning:lnbc2500u" + std::string(20, 'q'), "invoice has no separator", false},
          {"lightning:lnbcu1" + d20, "malformed invoice amount", false},
          {"lightning:lnbc25x1" + d20, "malformed invoice amount", false},
          {"lightning:lntbs1" + d20, "malformed invoice amount", false},  // signet: "s" lands in the amount
          {"lightning:lnbc1" + d20.substr(1), "invoice data is not bech32", false},
          {"lightning:lnbc1" + d20.substr(1) + "b", "invoice data is not bech32", false},
          {"lightning:lnbc1" + d20 + " x", "invoice data is not bech32", false},
          {"lightning:lnbc1" + d20 + "\xC3\xA9", "invoice data is not bech32", false},
      },
      &check_lightning);
}

TEST(Launch, StartsXdgOpenWithOneArgumentAndReapsIt) {
  TempDir dir;
  const fs::path record = dir.path / "args";
  const fs::path stub = dir.path / "xdg-open";
  {
    // The inner block closes the script before it is launched; Linux can refuse to execute a file
    // that is still open for writing.
    std::ofstream s(stub);
    // One write per launch, so two launches running at once never interleave.
    s << "#!/bin/sh\n"
         "out=\"argc=$#\n\"; for a in \"$@\"; do out=\"$out$a\n\"; done; printf '%s' \"$out\" >> '"
      << record.string() << "'\n"
         "[ -t 0 ] && echo tty >> '" << record.string() << "'\n"
         "exit 3\n";
  }
  ::chmod(stub.c_str(), 0755);
  // Copied into a string because the pointer from getenv may not survive the setenv that follows.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path.string() + ":" + old_path).c_str(), 1);

  // Both calls report success although the stub exits with 3: the result tells whether the program
  // started, not how it ended.
  ASSERT_TRUE(sorv::opener::open_external(" https://example.com/a?x=$(id)&y=`id` ").ok());
  ASSERT_TRUE(sorv::opener::open_lightning("LIGHTNING:LNBC1QPZRY9X8GF2TVDW0S3JN").ok());
  const std::string want =
      "argc=1\nhttps://example.com/a?x=$(id)&y=`id`\nargc=1\nlightning:lnbc1qpzry9x8gf2tvdw0s3jn\n";
  // Waits up to 5 seconds (250 times 20 ms) and stops as soon as enough bytes are there.
  for (int i = 0; i < 250 && slurp(record).size() < want.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The two launches may finish in either order.
  const std::string got = slurp(record);
  // The exact size rules out extra output, such as the "tty" line the stub adds when its standard
  // input is a terminal. Together with the two searches it fixes the content without fixing the
  // order.
  EXPECT_EQ(got.size(), want.size()) << got;
  EXPECT_NE(got.find("argc=1\nhttps://example.com/a?x=$(id)&y=`id`\n"), std::string::npos) << got;
  EXPECT_NE(got.find("argc=1\nlightning:lnbc1qpzry9x8gf2tvdw0s3jn\n"), std::string::npos) << got;

  // A child may stay a zombie for a moment after its record is written, so the count is polled
  // until it reaches zero.
  int zombies = 1;
  for (int i = 0; i < 250 && (zombies = zombie_children()) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(zombies, 0);

  // A refused target starts nothing.
  EXPECT_FALSE(sorv::opener::open_external("file:///etc/passwd").ok());
  // That nothing happens cannot be polled for, so a fixed pause gives a wrongly started stub time
  // to write.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(slurp(record), got);

  // Without xdg-open on the search path.
  ::setenv("PATH", (dir.path / "empty").c_str(), 1);
  // The failed exec has to reach the caller as an error. The invoice launcher reports it with the
  // same text.
  auto r = sorv::opener::open_external("https://example.com/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed to launch browser: No such file or directory");
  auto l = sorv::opener::open_lightning("lightning:lnbc1qpzry9x8gf2tvdw0s3jn");
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error(), "failed to launch browser: No such file or directory");
  ::setenv("PATH", old_path.c_str(), 1);
}
