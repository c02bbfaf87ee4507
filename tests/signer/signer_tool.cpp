// A test driver for the key, signing and encryption commands: reads one JSON
// request per line, {"cmd": "...", "args": {...}}, and answers one line,
// {"ok": value} or {"error": "text"}. Lets node tests cross-check the
// commands with nostr-tools against the same Secret Service.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "keychain/keychain.hpp"
#include "signer/signer.hpp"

using nlohmann::json;

namespace {

// Turns a command's result into a reply line. to_json is called on success alone, so a failed
// result is never dereferenced. Commands that succeed without a value build their reply by hand in
// run.
template <class T>
json answer(const sorv::Result<T>& r, auto&& to_json) {
  if (!r.ok()) return {{"error", r.error()}};
  return {{"ok", to_json(*r)}};
}

// Picks the command by name. A missing or wrongly typed argument throws from the JSON library, and
// main turns that into a reply.
json run(const std::string& cmd, const json& a) {
  namespace kc = sorv::keychain;
  namespace sg = sorv::signer;
  auto text = [&](const char* key) { return a.at(key).get<std::string>(); };
  // Copies a secret into an ordinary string so that it can be written out as JSON.
  auto secret = [](const sorv::SecretString& s) { return json(std::string(s.view())); };
  auto same = [](const auto& v) { return json(v); };
  if (cmd == "keychain_store") {
    auto r = kc::keychain_store(text("key"), text("value"));
    return r.ok() ? json{{"ok", nullptr}} : json{{"error", r.error()}};
  }
  if (cmd == "keychain_has") return answer(kc::keychain_has(text("key")), same);
  if (cmd == "keychain_delete") {
    auto r = kc::keychain_delete(text("key"));
    return r.ok() ? json{{"ok", nullptr}} : json{{"error", r.error()}};
  }
  if (cmd == "keychain_export_nsec") return answer(kc::keychain_export_nsec(text("pubkey")), secret);
  if (cmd == "keychain_list_accounts") return answer(kc::keychain_list_accounts(), same);
  if (cmd == "sign_event") return answer(sg::sign_event(text("pubkey"), a.at("unsigned")), same);
  if (cmd == "nip04_encrypt")
    return answer(sg::nip04_encrypt(text("pubkey"), text("peerPubkey"), text("plaintext")), same);
  if (cmd == "nip04_decrypt")
    return answer(sg::nip04_decrypt(text("pubkey"), text("peerPubkey"), text("ciphertext")), secret);
  if (cmd == "nip44_encrypt")
    return answer(sg::nip44_encrypt(text("pubkey"), text("peerPubkey"), text("plaintext")), same);
  if (cmd == "nip44_decrypt")
    return answer(sg::nip44_decrypt(text("pubkey"), text("peerPubkey"), text("ciphertext")), secret);
  // This and the two other signer_ commands return no error, so they need no answer().
  if (cmd == "signer_approvals") return {{"ok", sg::signer_approvals()}};
  if (cmd == "signer_clear_approvals") {
    sg::signer_clear_approvals();
    return {{"ok", nullptr}};
  }
  if (cmd == "signer_recent_signed") return {{"ok", sg::signer_recent_signed()}};
  return {{"error", "unknown command " + cmd}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    json reply;
    // The try block covers one line, so a bad request gets an error reply and the loop goes on.
    // The "driver: " prefix sets such errors apart from those of the commands.
    try {
      json req = json::parse(line);
      // args may be left out for commands that take none.
      reply = run(req.at("cmd").get<std::string>(), req.value("args", json::object()));
    } catch (const std::exception& e) {
      reply = {{"error", std::string("driver: ") + e.what()}};
    }
    // dump() without indentation keeps a reply on one line, and endl flushes it, so a caller
    // waiting on the pipe gets its answer before sending more.
    std::cout << reply.dump() << std::endl;
  }
  return 0;
}
