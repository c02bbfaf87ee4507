// Deep links: which arguments of a launch are links of the registered
// schemes, and the desktop entry through which the schemes are registered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorv::shell::deep_link {

// The arguments (argv[0] excluded) whose scheme is one of `schemes`
// (compared without letter case), as given.
std::vector<std::string> extract(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// The desktop entry that makes `exe` the handler of `schemes`.
std::string desktop_entry(std::string_view name, std::string_view exe, const std::vector<std::string>& schemes);

// `exe` quoted for a desktop entry's Exec key.
std::string quote_exec(std::string_view exe);

}  // namespace sorv::shell::deep_link
