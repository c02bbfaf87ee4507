// The nesting depth of JSON text, measured before the text is parsed.
//
// The JSON library parses without recursion, but copying and writing a value
// recurse once per level: a value nested tens of thousands of levels deep
// from outside (a relay, a page message) would exhaust the stack. Text nested
// deeper than its reader allows is treated as text that is not JSON.
#pragma once

#include <cstddef>
#include <string_view>

namespace sorv::json_depth {

// True when no array or object in `text` is nested more than `max_depth`
// levels deep (a top-level array or object is level 1). Brackets inside
// strings do not count. The text need not be valid JSON: only its brackets
// are counted, so a true answer says nothing about its syntax.
inline bool within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth) --depth;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace sorv::json_depth
