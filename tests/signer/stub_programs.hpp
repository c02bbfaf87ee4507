// Stand-ins for zenity and kdialog: small shell scripts put first (alone) on
// PATH that record their arguments and answer as a test tells them.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class StubPrograms {
 public:
  StubPrograms() {
    char tmpl[] = "/tmp/sorv-signer-stubs.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    ::setenv("PATH", dir_.c_str(), 1);
  }
  ~StubPrograms() {
    ::setenv("PATH", old_path_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  StubPrograms(const StubPrograms&) = delete;
  StubPrograms& operator=(const StubPrograms&) = delete;

  // Installs `name` running `body` (sh) after recording its arguments.
  void install(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    std::ofstream f(path, std::ios::trunc);
    f << "#!/bin/sh\n"
      << "printf '%s\\0' " << name << " \"$@\" >> '" << (dir_ / "calls").string() << "'\n"
      << "printf '\\0' >> '" << (dir_ / "calls").string() << "'\n"
      << body << "\n";
    f.close();
    ::chmod(path.c_str(), 0755);
  }
  void remove(const std::string& name) { std::filesystem::remove(dir_ / name); }

  // Every recorded call: program name then its arguments.
  std::vector<std::vector<std::string>> calls() const {
    std::ifstream f(dir_ / "calls", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string data = ss.str();
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> current;
    std::size_t pos = 0;
    while (pos < data.size()) {
      std::size_t end = data.find('\0', pos);
      if (end == std::string::npos) break;
      if (end == pos) {
        out.push_back(std::move(current));
        current.clear();
      } else {
        current.push_back(data.substr(pos, end - pos));
      }
      pos = end + 1;
    }
    return out;
  }
  void clear_calls() { std::filesystem::remove(dir_ / "calls"); }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};
