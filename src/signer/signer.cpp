/*
 * Signs events, encrypts and decrypts for a peer, and exports the stored key, looking the key up
 * in the keychain on each such call. sign_event runs from key lookup through validation and an
 * optional confirmation to the log entry and the signature; a failed lookup, validation or
 * confirmation ends it before anything is logged or signed. The four NIP commands are thin
 * wrappers over with_keys, which holds their common steps and error handling. The session
 * approvals and the signing log live outside this code, and the last three functions only list or
 * clear them.
 */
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
  // The key comes first, so a failed lookup ends the command before any dialog is shown.
  auto keys = keychain::keys_for(pubkey);
  if (!keys) return Error{keys.error()};

  auto event = read_unsigned_event(unsigned_event, unix_now());
  if (!event) return Error{event.error()};

  // Kind 7 is signed without asking; kind 1 asks until approvals contains it.
  if (is_sensitive_kind(event->kind) && !approvals::contains(event->kind)) {
    auto answer = confirm_sign(event->kind, event_summary(event->kind, unsigned_event), run);
    if (!answer) return Error{answer.error()};
  }

  // Every signing is logged, before the signature is made.
  signed_log::push(
      {event->kind, unix_now(), summary_preview(event_summary(event->kind, unsigned_event))});

  auto signed_event = nostr::sign(*event, keys->secret);
  if (!signed_event) return fail("sign: " + signed_event.error());
  // Dumping and parsing again converts what to_json gives into the plain nlohmann::json of the
  // return type. Either step can throw, dump for instance on invalid UTF-8, and callers expect a
  // Result, so the exception is turned into an error here.
  try {
    return nlohmann::json::parse(signed_event->to_json().dump());
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("serialize: ") + e.what());
  }
}

namespace {

// The steps the four encryption commands share: the account's key pair, the
// peer's public key, then the operation, whose error gets `prefix`. The key
// pair is released (and its secret wiped) before the reply.
template <class Out, class Op>
Result<Out> with_keys(std::string_view pubkey, std::string_view peer_pubkey,
                      std::string_view prefix, Op op) {
  auto keys = keychain::keys_for(pubkey);
  if (!keys) return Error{keys.error()};
  // Whatever reason parse_public_key gives, the caller sees one fixed message without `prefix`.
  auto peer = nostr::parse_public_key(peer_pubkey);
  if (!peer) return fail("invalid peer pubkey");
  auto out = op(keys->secret, *peer);
  if (!out) return fail(std::string(prefix) + out.error());
  return std::move(*out);
}

using nostr::PublicKey;
using nostr::SecretKey;

}  // namespace

Result<std::string> nip04_encrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                  std::string_view plaintext) {
  // Capturing by reference holds because with_keys runs the lambda before it returns, while
  // `plaintext` is still valid.
  return with_keys<std::string>(pubkey, peer_pubkey,
                                "nip04 encrypt: ", [&](const SecretKey& sk, const PublicKey& peer) {
                                  return nostr::nip04::encrypt(sk, peer, plaintext);
                                });
}

Result<SecretString> nip04_decrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                   std::string_view ciphertext) {
  // The decrypted text is the sensitive side, so it travels as SecretString, while ciphertext is a
  // plain string.
  return with_keys<SecretString>(
      pubkey, peer_pubkey, "nip04 decrypt: ", [&](const SecretKey& sk, const PublicKey& peer) {
        return nostr::nip04::decrypt(sk, peer, ciphertext);
      });
}

Result<std::string> nip44_encrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                  std::string_view plaintext) {
  return with_keys<std::string>(pubkey, peer_pubkey,
                                "nip44 encrypt: ", [&](const SecretKey& sk, const PublicKey& peer) {
                                  return nostr::nip44::encrypt(sk, peer, plaintext);
                                });
}

Result<SecretString> nip44_decrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                   std::string_view ciphertext) {
  return with_keys<SecretString>(
      pubkey, peer_pubkey, "nip44 decrypt: ", [&](const SecretKey& sk, const PublicKey& peer) {
        return nostr::nip44::decrypt(sk, peer, ciphertext);
      });
}

Result<SecretString> export_nsec(std::string_view pubkey, const ProgramRunner& run) {
  {
    // The entry must exist before anyone is asked; the copy read here is
    // wiped at once, so no secret is held while the dialog is open.
    auto present = keychain::keychain_export_nsec(pubkey);
    if (!present) return Error{present.error()};
  }
  // Parsed only to show the account to the user in its npub form.
  auto account = nostr::parse_public_key(pubkey);
  if (!account) return fail("Invalid pubkey");
  auto asked = confirm_export(account->npub(), run);
  if (!asked) return Error{asked.error()};
  // Reading again after consent makes the answer reflect the keychain as it is once the dialog has
  // closed.
  return keychain::keychain_export_nsec(pubkey);
}

std::vector<std::uint16_t> signer_approvals() { return approvals::list(); }

void signer_clear_approvals() { approvals::clear(); }

nlohmann::ordered_json signer_recent_signed() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& entry : signed_log::recent()) out.push_back(signed_log::to_json(entry));
  return out;
}

}  // namespace sorv::signer
