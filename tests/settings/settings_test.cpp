/*
 * Checks how a settings store loads, changes and saves two booleans kept as one JSON object, using
 * real files in throwaway directories and comparing their bytes. A Store gets its path from a
 * callback, so a case picks the location or reports that there is none. Because a store loads its
 * file once, a case that needs edited text read again builds a second Store. The last case uses
 * the free functions instead, which take their location from the environment.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "settings/settings.hpp"

namespace fs = std::filesystem;
using sorv::settings::Settings;
using sorv::settings::Store;

namespace {

// Owns a new directory for the life of a scope; the destructor also runs when an ASSERT returns
// early.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "sorv-settings-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempDir() { std::error_code ec; fs::remove_all(path, ec); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes on return, so the text is in the file before a Store reads it. Parent
// directories must already exist.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  // The mask drops the file type but keeps setuid, setgid and sticky, so comparing with 0600 also
  // requires those three to be clear.
  return st.st_mode & 07777;
}

}  // namespace

TEST(Settings, FileTextIsCompactAndSorted) {
  EXPECT_EQ(sorv::settings::to_file_text(Settings{}), R"({"contentProtected":true,"fileLogging":false})");
  EXPECT_EQ(sorv::settings::to_file_text(Settings{true, false}),
            R"({"contentProtected":false,"fileLogging":true})");
}

// A wrong type costs just its own key: "yes" falls back to false while contentProtected:false
// beside it still counts. Text that does not parse loses everything, so the row with the bad byte
// gives false although it says fileLogging:true.
TEST(Settings, FilesInOddStates) {
  struct Case {
    const char* text;
    bool file_logging;
    bool content_protected;
  };
  const Case cases[] = {
      {"", false, true},
      {"   ", false, true},
      {"[true,false]", false, true},
      {"null", false, true},
      {"true", false, true},
      {"{not json", false, true},
      {R"({"fileLogging":true})", true, true},
      {R"({"fileLogging":"yes","contentProtected":false})", false, false},
      {R"({"fileLogging":1,"contentProtected":0})", false, true},
      {R"({"fileLogging":null,"contentProtected":false,"extra":[1,2]})", false, false},
      {R"({"FileLogging":true})", false, true},
      {"{\"fileLogging\":true,\"x\":\"\xff\"}", false, true},  // not UTF-8
      {R"({"fileLogging":true,"fileLogging":false})", false, true},  // later duplicate wins
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    spit(file, c.text);
    // The callback refers to file, which must therefore outlive the store.
    Store store([&] { return file; });
    EXPECT_EQ(store.file_logging(), c.file_logging) << c.text;
    EXPECT_EQ(store.content_protected(), c.content_protected) << c.text;
    // Reading never rewrites the file.
    EXPECT_EQ(slurp(file), c.text);
  }
}

TEST(Settings, MissingFileGivesDefaultsAndLoadsOnlyOnce) {
  TempDir dir;
  const fs::path file = dir.path / "sub" / "settings.json";
  Store store([&] { return file; });
  EXPECT_FALSE(store.file_logging());
  EXPECT_TRUE(store.content_protected());
  EXPECT_FALSE(fs::exists(file));
  // A file appearing later is not read: the loader ran already.
  fs::create_directories(file.parent_path());
  spit(file, R"({"fileLogging":true})");
  EXPECT_FALSE(store.file_logging());
}

TEST(Settings, SaveWritesBothKeysWithOwnerOnlyMode) {
  TempDir dir;
  const fs::path file = dir.path / "a" / "b" / "settings.json";
  Store store([&] { return file; });
  ASSERT_TRUE(store.set_file_logging(true).ok());
  EXPECT_EQ(slurp(file), R"({"contentProtected":true,"fileLogging":true})");
  EXPECT_EQ(mode_of(file), 0600u);

  // A wider existing file is narrowed again, and a partial file is completed.
  spit(file, R"({"fileLogging":"on"})");
  ::chmod(file.c_str(), 0666);
  // The first store has loaded already, so a new one is needed to see the edited text. "on" is not
  // a boolean and becomes false.
  Store other([&] { return file; });
  ASSERT_TRUE(other.set_content_protected(false).ok());
  EXPECT_EQ(slurp(file), R"({"contentProtected":false,"fileLogging":false})");
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(Settings, FailedSaveKeepsValueInMemory) {
  TempDir dir;
  // The parent "directory" is a regular file: creating it fails.
  spit(dir.path / "blocker", "x");
  const fs::path file = dir.path / "blocker" / "settings.json";
  Store store([&] { return file; });
  auto r = store.set_file_logging(true);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 is a prefix test; the system's wording after it is left open.
  EXPECT_EQ(r.error().rfind("mkdir: ", 0), 0u) << r.error();
  EXPECT_TRUE(store.file_logging());

  // The path itself is a directory: the write fails.
  const fs::path as_dir = dir.path / "settings.json";
  fs::create_directories(as_dir);
  Store store2([&] { return as_dir; });
  auto w = store2.set_content_protected(false);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "write: Is a directory");
  EXPECT_FALSE(store2.content_protected());

  // An empty optional means there is no place to save, yet the new value must still hold in
  // memory.
  Store nowhere([] { return std::optional<fs::path>{}; });
  auto n = nowhere.set_file_logging(true);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error(), "no config dir");
  EXPECT_TRUE(nowhere.file_logging());
  EXPECT_TRUE(nowhere.content_protected());
}

TEST(Settings, ConcurrentSettersBothReachTheFile) {
  TempDir dir;
  const fs::path file = dir.path / "settings.json";
  for (int round = 0; round < 20; ++round) {
    Store store([&] { return file; });
    // Both values flip from one round to the next, so a setter that saved a stale copy of the
    // other's field would leave a visible mismatch.
    const bool fl = round % 2 == 0;
    std::thread a([&] { (void)store.set_file_logging(fl); });
    std::thread b([&] { (void)store.set_content_protected(!fl); });
    a.join();
    b.join();
    Settings expected{fl, !fl};
    EXPECT_EQ(slurp(file), sorv::settings::to_file_text(expected));
  }
}

TEST(Settings, ProcessRecordUsesTheDataDirectory) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
  // The variable must be set before this call, as no path is passed in.
  auto path = sorv::settings::config_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, dir.path / "app.sorvalines.desktop" / "settings.json");
  EXPECT_FALSE(sorv::settings::get_file_logging());
  ASSERT_TRUE(sorv::settings::set_file_logging(true).ok());
  EXPECT_TRUE(sorv::settings::file_logging_enabled());
  EXPECT_EQ(slurp(*path), R"({"contentProtected":true,"fileLogging":true})");
}
