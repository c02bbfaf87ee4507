// Strict standard base64 (RFC 4648 alphabet with "+" and "/"): padding
// required and canonical, no white space, trailing bits zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace sorv::images {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(const std::uint8_t* data, std::size_t size);

}  // namespace sorv::images
