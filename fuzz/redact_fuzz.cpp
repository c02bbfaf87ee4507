// Redaction must never leave the run after "nsec1" in the output and never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logger/logger.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = sorv::logger::redact(in);
  // Every "nsec1" in the output is followed by the marker.
  for (std::size_t p = out.find("nsec1"); p != std::string::npos; p = out.find("nsec1", p + 1)) {
    if (out.compare(p + 5, 10, "[REDACTED]") != 0) std::abort();
  }
  return 0;
}
