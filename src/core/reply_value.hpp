// The value of a command's reply on its way to the page. Most commands answer
// a plain JSON value, whose objects are written with their keys sorted; a
// command whose members have a documented order answers an ordered_json,
// written in the order its members were added.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace sorv {

using ReplyValue = std::variant<nlohmann::json, nlohmann::ordered_json>;

// The reply value as compact JSON text (invalid UTF-8 replaced).
inline std::string reply_text(const ReplyValue& value) {
  return std::visit(
      [](const auto& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }, value);
}

}  // namespace sorv
