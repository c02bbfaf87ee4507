// Signing with confirmation, the encryption commands and the listings of the
// session approvals and recent signings. All are synchronous commands: they
// run on the command thread, and sign_event stays in its command while a
// dialog is open, waiting for it in a nested main loop (the window keeps
// painting; further commands wait their turn).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/secret.hpp"
#include "signer/approvals.hpp"
#include "signer/program.hpp"

namespace sorv::signer {

// Signs the event in `unsigned_event` with the stored key of `pubkey`,
// asking the user first for a sensitive kind not approved for the session.
// Answers the signed NIP-01 event object.
Result<nlohmann::json> sign_event(std::string_view pubkey, const nlohmann::json& unsigned_event,
                                  const ProgramRunner& run = run_program_nested);

// NIP-04 and NIP-44 (version 2) with the stored key of `pubkey` and the peer
// key `peer_pubkey` (hex of either case, "npub1…" or "nostr:npub1…"). Never
// ask, never logged.
Result<std::string> nip04_encrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                  std::string_view plaintext);
Result<SecretString> nip04_decrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                   std::string_view ciphertext);
Result<std::string> nip44_encrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                  std::string_view plaintext);
Result<SecretString> nip44_decrypt(std::string_view pubkey, std::string_view peer_pubkey,
                                   std::string_view ciphertext);

// keychain_export_nsec with the user's consent: checks the pubkey and that
// its key entry exists (those errors come first, without a dialog), asks with
// confirm_export, and only then reads the secret key again and answers it.
Result<SecretString> export_nsec(std::string_view pubkey, const ProgramRunner& run = run_program_nested);

// The kinds approved for the session, ascending.
std::vector<std::uint16_t> signer_approvals();
void signer_clear_approvals();
// The recent signings, newest first, as a JSON array of {kind, at, preview}
// (members in this order).
nlohmann::ordered_json signer_recent_signed();

}  // namespace sorv::signer
