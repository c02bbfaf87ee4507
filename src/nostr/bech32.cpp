/*
 * Converts between bytes and bech32 text with a prefix and a six-character checksum. Both
 * directions run polymod over the expanded prefix followed by the 5-bit groups: encode picks the
 * checksum that makes the result 1, and decode accepts nothing else. Since the data may be secret,
 * working buffers are overwritten with OPENSSL_cleanse, which the optimizer does not remove as it
 * may a plain memset before a free.
 */
#include "nostr/bech32.hpp"

#include <openssl/crypto.h>

namespace sorv::nostr::bech32 {
namespace {

constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kMaxLength = 5000;

std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  static constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) {
    const std::uint32_t top = chk >> 25;
    // The state is 30 bits wide: the top five are taken out above, the other 25 move up, and v
    // fills the low five. Each bit that was set in top then mixes in its generator word.
    chk = (chk & 0x1ffffff) << 5 ^ v;
    for (int i = 0; i < 5; ++i)
      if (top >> i & 1) chk ^= kGen[i];
  }
  return chk;
}

// The high bits of the characters come first, then a zero, then their low five bits: "n" (110)
// gives 3, 0, 14. The prefix is thus covered by the checksum.
std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
  return out;
}

int charset_value(char c) {
  for (int i = 0; i < 32; ++i)
    if (kCharset[i] == c) return i;
  return -1;
}

}  // namespace

Decoded::~Decoded() {
  if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
}

std::string encode(std::string_view hrp, std::span<const std::uint8_t> data) {
  // Regroup 8-bit bytes into 5-bit groups, padding the last one.
  std::vector<std::uint8_t> groups;
  groups.reserve(data.size() * 8 / 5 + 1);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : data) {
    acc = acc << 8 | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      groups.push_back(static_cast<std::uint8_t>(acc >> bits & 31));
    }
  }
  // The byte 0xFF gives the group 31 and leaves three bits, which are shifted up by two with zeros
  // below: 1020 & 31 = 28.
  if (bits > 0) groups.push_back(static_cast<std::uint8_t>(acc << (5 - bits) & 31));

  std::vector<std::uint8_t> values = hrp_expand(hrp);
  values.insert(values.end(), groups.begin(), groups.end());
  values.insert(values.end(), 6, 0);
  // The six zeros hold the checksum's place; the XOR with 1 makes polymod give 1 once the real
  // groups stand there. They are written below with the highest five bits first.
  const std::uint32_t mod = polymod(values) ^ 1;

  std::string out(hrp);
  out += '1';
  for (std::uint8_t g : groups) out += kCharset[g];
  for (int i = 0; i < 6; ++i) out += kCharset[mod >> (5 * (5 - i)) & 31];
  OPENSSL_cleanse(groups.data(), groups.size());
  OPENSSL_cleanse(values.data(), values.size());
  return out;
}

Result<Decoded> decode(std::string_view text) {
  if (text.size() > kMaxLength) return fail("bech32 string too long");
  bool lower = false, upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return fail("invalid character in bech32 string");
    if (c >= 'a' && c <= 'z') lower = true;
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (lower && upper) return fail("mixed case in bech32 string");
  // The last '1' is the separator, because the data alphabet has no '1' while a prefix may contain
  // one.
  const std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos || sep == 0) return fail("missing bech32 prefix");
  if (text.size() - sep - 1 < 6) return fail("bech32 string too short");

  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string hrp = lowered.substr(0, sep);

  std::vector<std::uint8_t> values = hrp_expand(hrp);
  const std::size_t data_start = values.size();
  for (std::size_t i = sep + 1; i < lowered.size(); ++i) {
    const int v = charset_value(lowered[i]);
    if (v < 0) {
      OPENSSL_cleanse(lowered.data(), lowered.size());
      return fail("invalid character in bech32 string");
    }
    values.push_back(static_cast<std::uint8_t>(v));
  }
  OPENSSL_cleanse(lowered.data(), lowered.size());
  // Declared after values, so it is destroyed first and wipes them on each return below while they
  // still exist.
  struct Wipe {
    std::vector<std::uint8_t>& v;
    ~Wipe() { OPENSSL_cleanse(v.data(), v.size()); }
  } wipe_values{values};
  if (polymod(values) != 1) return fail("invalid checksum");

  Decoded out;
  out.hrp = hrp;
  // The count includes the checksum groups, so the capacity is ample and the decoded bytes are
  // never moved by a reallocation, which would leave a copy behind.
  out.data.reserve((values.size() - data_start) * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = data_start; i + 6 < values.size(); ++i) {
    // At most seven bits are left over from before, so 12 bits are enough. The groups 31 and 28
    // give 1020 with ten bits: 1020 >> 2 is 0xFF, and the two bits left are zero padding.
    acc = (acc << 5 | values[i]) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.data.push_back(static_cast<std::uint8_t>(acc >> bits & 0xff));
    }
  }
  // At most 4 padding bits, all zero.
  if (bits >= 5 || (acc & ((1u << bits) - 1)) != 0) return fail("invalid padding in bech32 data");
  acc = 0;
  return out;
}

}  // namespace sorv::nostr::bech32
