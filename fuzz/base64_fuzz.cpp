// Whatever strict base64 accepts must encode back to exactly the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "images/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = sorv::images::decode_base64(in);
  if (r && sorv::images::encode_base64(r->data(), r->size()) != in) std::abort();
  return 0;
}
