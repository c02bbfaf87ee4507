/*
 * Checks how secrets are blanked out of text and how the log file stores the result. The redaction
 * tests compare strings only; the file tests each work in a temporary directory of their own and
 * look at exact content, permission bits, the size cap and error texts. The last test goes through
 * the program's own log path, so it first points XDG_DATA_HOME at its temporary directory and then
 * switches file logging on.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "logger/logger.hpp"
#include "settings/settings.hpp"

namespace fs = std::filesystem;
using sorv::logger::redact;

namespace {

// mkdtemp replaces the six X characters in place, so it needs a writable, named string rather than
// a temporary path.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "sorv-logger-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  // The error_code overload reports a failed removal through ec instead of throwing, which a
  // destructor must not do.
  ~TempDir() { std::error_code ec; fs::remove_all(path, ec); }
};

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mask drops the file type bits and keeps the permissions together with setuid, setgid and
// sticky, so an unexpected special bit would also fail the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

// A bech32 body runs over ASCII letters and digits, and its prefix is matched in lower case only.
// The value after secret= ends at &, a quote or white space, Unicode spaces included, and the word
// may be the tail of a longer one, as in clientsecret=.
TEST(Redaction, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Some literals are split, as in "\xA0" "c", because c is a hex digit and would otherwise become
  // part of the escape.
  const Case cases[] = {
      {"key nsec1abc123XYZ tail", "key nsec1[REDACTED] tail"},
      {"nsec1", "nsec1[REDACTED]"},
      {"x ncryptsec1qq99-rest", "x ncryptsec1[REDACTED]-rest"},
      {"NSEC1ABCDEF stays", "NSEC1ABCDEF stays"},
      {"prefixnsec1abc,def", "prefixnsec1[REDACTED],def"},  // inside a longer word
      {"nsec1abc\xC3\xA9z", "nsec1[REDACTED]\xC3\xA9z"},    // accent ends the run
      {"nsec1a nsec1b", "nsec1[REDACTED] nsec1[REDACTED]"},
      {"GET /x?a=1&clientsecret=s3cr3t&b=2", "GET /x?a=1&clientsecret=[REDACTED]&b=2"},
      {"end secret=", "end secret=[REDACTED]"},
      {"secret=abc'q", "secret=[REDACTED]'q"},
      {"secret=abc\"q", "secret=[REDACTED]\"q"},
      {"secret=ab\tc", "secret=[REDACTED]\tc"},
      {"secret=ab\xC2\xA0" "c", "secret=[REDACTED]\xC2\xA0" "c"},          // NO-BREAK SPACE
      {"secret=ab\xE3\x80\x80" "c", "secret=[REDACTED]\xE3\x80\x80" "c"},  // IDEOGRAPHIC SPACE
      {"secret=ab\xC3\xA9 c", "secret=[REDACTED] c"},  // non-space non-ASCII is part of the value
      {"secret=nsec1abcdef rest", "secret=[REDACTED] rest"},
      {R"({"secret":"abc","n":1})", R"({"secret":"[REDACTED]","n":1})"},
      {R"({"secret": "abc","n":1})", R"({"secret": "[REDACTED]","n":1})"},
      {R"({"secret" : "abc"})", R"({"secret" : "abc"})"},
      {R"({"secret":  "abc"})", R"({"secret":  "abc"})"},
      {"{\"secret\":\t\"abc\"}", "{\"secret\":\t\"abc\"}"},
      {R"({"secret":"ab\"cd"})", R"({"secret":"[REDACTED]"cd"})"},
      {R"({"secret":"unterminated)", R"({"secret":"[REDACTED])"},
      {R"({"mySecret":"abc"})", R"({"mySecret":"abc"})"},
      {"", ""},
      {"plain text, nothing secret here", "plain text, nothing secret here"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.out) << c.in;
}

// In the first case the value has already become nsec1[REDACTED] when the JSON pass replaces
// everything up to the closing quote, so the nsec1 prefix disappears too.
TEST(Redaction, PassOrderMatters) {
  // The bech32 pass runs before the JSON pass: a secret JSON value that is
  // an nsec is dropped whole, quote kept.
  EXPECT_EQ(redact(R"({"secret":"nsec1abc"})"), R"({"secret":"[REDACTED]"})");
  // "ncryptsec1" runs first, so "nsec1" passes never see its body.
  EXPECT_EQ(redact("ncryptsec1abcnsec1def"), "ncryptsec1[REDACTED]");
}

// Missing parent directories are created. Each record gets one newline, so an empty record leaves
// a blank line and a record containing a newline takes two lines.
TEST(LogFile, AppendsRedactedRecordsOwnerOnly) {
  TempDir dir;
  const fs::path file = dir.path / "deep" / "er" / "debug.log";
  ASSERT_TRUE(sorv::logger::append_record(file, "one nsec1abc").ok());
  ASSERT_TRUE(sorv::logger::append_record(file, "").ok());
  ASSERT_TRUE(sorv::logger::append_record(file, "a\nb").ok());
  EXPECT_EQ(slurp(file), "one nsec1[REDACTED]\n\na\nb\n");
  EXPECT_EQ(mode_of(file), 0600u);

  ::chmod(file.c_str(), 0644);
  // Permissions are set again on an append to an existing file, not just at creation: 0644 returns
  // to 0600.
  ASSERT_TRUE(sorv::logger::append_record(file, "x").ok());
  EXPECT_EQ(mode_of(file), 0600u);
}

// The size is checked before a record is written. A file of exactly kSizeCap bytes is not over the
// cap, so "kept" and its newline still go in and leave it 5 bytes above; the following append
// finds it too large.
TEST(LogFile, SizeCapIsStrictlyMoreThanFiveMiB) {
  TempDir dir;
  const fs::path file = dir.path / "debug.log";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(sorv::logger::kSizeCap, 'a');
  }
  ASSERT_TRUE(sorv::logger::append_record(file, "kept").ok());
  EXPECT_EQ(fs::file_size(file), sorv::logger::kSizeCap + 5);
  // Now 5,242,885 bytes: the next record starts the file over.
  ASSERT_TRUE(sorv::logger::append_record(file, "next").ok());
  EXPECT_EQ(slurp(file), "=== Sorvalines log truncated (size cap) ===\nnext\n");
  // The visible banner has 43 characters; the 44th is its newline.
  EXPECT_EQ(sorv::logger::kTruncatedBanner.size(), 44u);

  // Growing the file to one byte over the cap tests the smallest size that triggers truncation.
  fs::resize_file(file, sorv::logger::kSizeCap + 1);
  ASSERT_TRUE(sorv::logger::append_record(file, "r").ok());
  EXPECT_EQ(slurp(file), "=== Sorvalines log truncated (size cap) ===\nr\n");
}

TEST(LogFile, ResetWritesStartBanner) {
  TempDir dir;
  const fs::path file = dir.path / "sub" / "debug.log";
  ASSERT_TRUE(sorv::logger::reset_file(file).ok());
  EXPECT_EQ(slurp(file), "=== Sorvalines log start ===\n");
  EXPECT_EQ(mode_of(file), 0600u);
  // Gives the second reset something to discard: both this record and the loosened mode set below
  // must be gone afterwards.
  ASSERT_TRUE(sorv::logger::append_record(file, "x").ok());
  ::chmod(file.c_str(), 0666);
  ASSERT_TRUE(sorv::logger::reset_file(file).ok());
  EXPECT_EQ(slurp(file), "=== Sorvalines log start ===\n");
  EXPECT_EQ(mode_of(file), 0600u);
}

// A plain file used as a parent directory and a directory in place of the log file provoke two
// different system errors. The error is the bare system message, without a path.
TEST(LogFile, Errors) {
  TempDir dir;
  { std::ofstream(dir.path / "blocker") << "x"; }
  auto r = sorv::logger::append_record(dir.path / "blocker" / "debug.log", "m");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory");
  auto c = sorv::logger::reset_file(dir.path / "blocker" / "debug.log");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "Not a directory");

  fs::create_directories(dir.path / "debug.log");
  auto d = sorv::logger::append_record(dir.path / "debug.log", "m");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "Is a directory");
  EXPECT_TRUE(sorv::logger::ensure_dir("debug.log").ok());  // no parent: nothing to do
}

// The variable must be set before the path is asked for. write_log reports success even when the
// setting makes it drop the record, so only the file's absence shows the difference.
TEST(LogFile, FollowsTheFileLoggingSetting) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
  const fs::path file = dir.path / "app.sorvalines.desktop" / "debug.log";
  ASSERT_EQ(sorv::logger::log_path(), file);

  // Off (the default): success, and no file is created.
  ASSERT_TRUE(sorv::logger::write_log("dropped").ok());
  EXPECT_FALSE(fs::exists(file));
  // clear_log does not consult the setting.
  ASSERT_TRUE(sorv::logger::clear_log().ok());
  EXPECT_EQ(slurp(file), "=== Sorvalines log start ===\n");

  ASSERT_TRUE(sorv::settings::set_file_logging(true).ok());
  ASSERT_TRUE(sorv::logger::write_log("[LOG] secret=hunter2 ok").ok());
  // The start banner written by clear_log is still there, so enabling the setting appends to the
  // file rather than starting it over.
  EXPECT_EQ(slurp(file), "=== Sorvalines log start ===\n[LOG] secret=[REDACTED] ok\n");
}
