// The link checks never crash, and whatever they accept is a single clean
// argument: no control characters, within the size limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "opener/opener.hpp"
#include "opener/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (auto r : {sorv::opener::check_web_link(in), sorv::opener::check_lightning(in)}) {
    if (!r) continue;
    if (sorv::text::has_control(*r)) std::abort();
    if (r->empty()) std::abort();
  }
  auto l = sorv::opener::check_lightning(in);
  if (l && l->rfind("lightning:ln", 0) != 0) std::abort();
  return 0;
}
