/*
 * Converts between bytes and base64 text, six bits to a symbol. decode_base64 checks the symbols
 * first, then length and padding, and only then builds the bytes. Its reverse table is filled at
 * compile time from the alphabet encode_base64 writes with, so the two directions cannot drift
 * apart.
 */
#include "images/base64.hpp"

#include <array>

namespace sorv::images {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its symbol's index, or -1 outside the alphabet. "=" is also -1, so one
// in the middle of the text, or a third one at the end, is reported as a bad symbol.
constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return t;
}
constexpr auto kTable = make_table();

Error bad_symbol(unsigned char c, std::size_t offset) {
  return fail("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Characters first, so a line break reads as what it is.
  std::size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=' && text.size() - data_len < 2) --data_len;
  for (std::size_t i = 0; i < data_len; ++i) {
    if (kTable[static_cast<unsigned char>(text[i])] < 0) return bad_symbol(static_cast<unsigned char>(text[i]), i);
  }
  if (text.size() % 4 != 0) {
    if (text.size() % 4 == 1 && data_len == text.size()) {
      return fail("Invalid input length: " + std::to_string(text.size()));
    }
    return fail("Invalid padding");
  }
  // At most two signs were stripped, so pad is 0, 1 or 2.
  const std::size_t pad = text.size() - data_len;
  // "xx=" + "=" would need data_len % 4 == 2 for two pads, 3 for one.
  if ((pad == 1 && data_len % 4 != 3) || (pad == 2 && data_len % 4 != 2)) return fail("Invalid padding");

  std::vector<std::uint8_t> out;
  out.reserve(data_len / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    // Old bits may fall off the top of acc; only the lowest 12 at most are still needed. In "YQ=="
    // the indexes 24 and 16 give 1552, and 1552 >> 4 is 97, the letter "a".
    acc = (acc << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits of the last symbol must be zero (canonical encoding).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    // "YR==" would also yield "a" but leaves the bits 0001, so it is refused at offset 1.
    const std::size_t last = data_len - 1;
    return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) + ", offset " +
                std::to_string(last) + ".");
  }
  return out;
}

std::string encode_base64(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int s : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (size - i == 1) {
    // One byte is widened with zero bits to two symbols: 97 becomes "YQ==".
    const std::uint32_t v = data[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (size - i == 2) {
    // Two bytes fill 16 bits, so three symbols are needed, the last ending in two zero bits.
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out += "=";
  }
  return out;
}

}  // namespace sorv::images
