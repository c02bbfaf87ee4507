// The event the web client hands to sign_event, read and summarised for the
// confirmation dialog: no crash, and the texts stay well formed.
//   input: two bytes of kind (big-endian), one byte of truncation limit, then
//   JSON text of the unsigned event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nostr/encoding.hpp"
#include "signer/confirm.hpp"
#include "signer/summary.hpp"
#include "signer/unsigned_event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto kind = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const std::size_t limit = data[2];
  std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  // Truncation never cuts a character in two.
  if (sorv::nostr::valid_utf8(text)) {
    if (!sorv::nostr::valid_utf8(sorv::signer::truncate(text, limit))) std::abort();
  }

  auto event = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded()) return 0;
  (void)sorv::signer::read_unsigned_event(event, 0);

  const std::string summary = sorv::signer::event_summary(kind, event);
  if (!summary.ends_with("\n\nApprove only actions you actually asked for.")) std::abort();
  if (!sorv::nostr::valid_utf8(summary)) std::abort();
  const std::string preview = sorv::signer::summary_preview(summary);
  if (preview.find('\n') != std::string::npos) std::abort();
  if (kind == 1 && preview != "Post a new note:") std::abort();

  // The dialogs get the summary as one argument, never markup.
  auto kd = sorv::signer::kdialog_argv(summary);
  if (kd.size() != 9 || !kd[2].starts_with("<qt>") || !kd[2].ends_with("</qt>")) std::abort();
  std::string body = kd[2].substr(4, kd[2].size() - 9);
  for (std::size_t at; (at = body.find("<br>")) != std::string::npos;) body.erase(at, 4);
  if (body.find_first_of("<>\n") != std::string::npos) std::abort();
  return 0;
}
