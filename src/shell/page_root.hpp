// Where the main window's page comes from.
#pragma once

#include <string>
#include <string_view>

namespace sorv::shell {

// The address the page is opened at and that counts as the application's own
// content: "vessa://localhost/" (the embedded files on our scheme), or, in a
// development build (CMake option SORV_DEV_SERVER), the web client's
// development server "http://localhost:3000/". Fixed when the program is built.
//
// page_root.cpp defines this function and nothing else, so a test program may
// link its own definition in front of the library's.
std::string_view page_root();

// The web engine's URL pattern for the pages under `root`
// ("scheme://host/*"). Its patterns name no port: a port in `root` is left out.
inline std::string page_pattern(std::string_view root) {
  const auto sep = root.find("://");
  if (sep == std::string_view::npos) return std::string(root) + "*";
  const auto host_start = sep + 3;
  const auto path = root.find('/', host_start);
  std::string_view host = root.substr(host_start, path == std::string_view::npos ? path : path - host_start);
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return std::string(root.substr(0, host_start)) + std::string(host) + "/*";
}

}  // namespace sorv::shell
