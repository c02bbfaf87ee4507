#include "shell/deep_link.hpp"

#include <cctype>

namespace sorv::shell::deep_link {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme of a URL text: letters, digits, '+', '-', '.' before the first
// ':' and beginning with a letter; empty when there is none.
std::string scheme_of(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return lower(text.substr(0, colon));
}

}  // namespace

std::vector<std::string> extract(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string scheme = scheme_of(args[i]);
    if (scheme.empty()) continue;
    for (const auto& s : schemes) {
      if (lower(s) == scheme) {
        out.push_back(args[i]);
        break;
      }
    }
  }
  return out;
}

std::string quote_exec(std::string_view exe) {
  // Inside double quotes the characters " ` $ \ are escaped with a backslash;
  // the Exec value as a whole then escapes each backslash again, and a
  // literal '%' is written "%%".
  std::string quoted = "\"";
  for (char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string desktop_entry(std::string_view name, std::string_view exe, const std::vector<std::string>& schemes) {
  std::string mime;
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  std::string out;
  out += "[Desktop Entry]\n";
  out += "Type=Application\n";
  out += "Name=" + std::string(name) + "\n";
  out += "Exec=" + quote_exec(exe) + " %u\n";
  out += "Terminal=false\n";
  out += "NoDisplay=true\n";
  out += "MimeType=" + mime + "\n";
  return out;
}

}  // namespace sorv::shell::deep_link
