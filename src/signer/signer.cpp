#include "signer/signer.hpp"

#include "keychain/keychain.hpp"
#include "nostr/event.hpp"
#include "nostr/nip04.hpp"
#include "nostr/nip44.hpp"
#include "signer/confirm.hpp"
#include "signer/summary.hpp"
#include "signer/unsigned_event.hpp"

namespace sorv::signer {

Result<nlohmann::json> sign_event(std::string_view pubkey, const nlohmann::json& unsigned_event,
                                  const ProgramRunner& run) {
  auto keys = keychain::keys_for(pubkey);
  if (!keys) return Error{keys.error()};

  auto event = read_unsigned_event(unsigned_event, unix_now());
  if (!event) return Error{event.error()};

  if (is_sensitive_kind(event->kind) && !approvals::contains(event->kind)) {
    auto answer = confirm_sign(event->kind, event_summary(event->kind, unsigned_event), run);
    if (!answer) return Error{answer.error()};
  }

  // Every signing is logged, before the signature is made.
  signed_log::push({event->kind, unix_now(),
                    summary_preview(event_summary(event->kind, unsigned_event))});

  auto signed_event = nostr::sign(*event, keys->secret);
  if (!signed_event) return fail("sign: " + signed_event.error());
  try {
    return nlohmann::json::parse(signed_event->to_json().dump());
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("serialize: ") + e.what());
  }
}

namespace {

template <class F>
auto with_keys(std::string_view pubkey, std::string_view peer_pubkey, F&& op)
    -> decltype(op(std::declval<const nostr::KeyPair&>(), std::declval<const nostr::PublicKey&>())) {
  auto keys = keychain::keys_for(pubkey);
  if (!keys) return Error{keys.error()};
  auto peer = nostr::parse_public_key(peer_pubkey);
  if (!peer) return fail("invalid peer pubkey");
  return op(*keys, *peer);
}

}  // namespace

Result<std::string> nip04_encrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                  std::string_view plaintext) {
  return with_keys(pubkey, peer_pubkey,
                   [&](const nostr::KeyPair& keys, const nostr::PublicKey& peer) -> Result<std::string> {
                     auto out = nostr::nip04::encrypt(keys.secret, peer, plaintext);
                     if (!out) return fail("nip04 encrypt: " + out.error());
                     return std::move(*out);
                   });
}

Result<SecretString> nip04_decrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                   std::string_view ciphertext) {
  return with_keys(pubkey, peer_pubkey,
                   [&](const nostr::KeyPair& keys, const nostr::PublicKey& peer) -> Result<SecretString> {
                     auto out = nostr::nip04::decrypt(keys.secret, peer, ciphertext);
                     if (!out) return fail("nip04 decrypt: " + out.error());
                     return std::move(*out);
                   });
}

Result<std::string> nip44_encrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                  std::string_view plaintext) {
  return with_keys(pubkey, peer_pubkey,
                   [&](const nostr::KeyPair& keys, const nostr::PublicKey& peer) -> Result<std::string> {
                     auto out = nostr::nip44::encrypt(keys.secret, peer, plaintext);
                     if (!out) return fail("nip44 encrypt: " + out.error());
                     return std::move(*out);
                   });
}

Result<SecretString> nip44_decrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                   std::string_view ciphertext) {
  return with_keys(pubkey, peer_pubkey,
                   [&](const nostr::KeyPair& keys, const nostr::PublicKey& peer) -> Result<SecretString> {
                     auto out = nostr::nip44::decrypt(keys.secret, peer, ciphertext);
                     if (!out) return fail("nip44 decrypt: " + out.error());
                     return std::move(*out);
                   });
}

std::vector<std::uint16_t> signer_approvals() { return approvals::list(); }

void signer_clear_approvals() { approvals::clear(); }

nlohmann::json signer_recent_signed() {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& entry : signed_log::recent()) {
    out.push_back({{"kind", entry.kind}, {"at", entry.at}, {"preview", entry.preview}});
  }
  return out;
}

}  // namespace sorv::signer
