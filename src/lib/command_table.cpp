// The program's named commands, one row each. Sync rows run on the main thread
// and answer before they return; async rows run on the asynchronous runtime.
// Rows read their arguments in the documented order and call the owning
// module's plain functions.
#include <array>
#include <type_traits>

#include <openssl/crypto.h>

#include "images/images.hpp"
#include "keychain/keychain.hpp"
#include "lib/command.hpp"
#include "lib/heartbeat.hpp"
#include "logger/logger.hpp"
#include "opener/opener.hpp"
#include "settings/settings.hpp"
#include "signer/signer.hpp"

namespace sorv::lib {

namespace {

using nlohmann::json;

// null on success, the operation's error text otherwise.
Result<json> null_or(Result<void> r) {
  if (!r) return fail(r.error());
  return json(nullptr);
}

// Overwrites a copy of secret text taken from the arguments.
void wipe(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// The four encryption rows: pubkey, peerPubkey, then the text under `text_key`.
template <class Out>
Result<json> encryption_row(Args& args, const char* text_key,
                            Result<Out> (*op)(std::string_view, std::string_view, std::string_view)) {
  auto pubkey = args.text("pubkey");
  if (!pubkey) return fail(pubkey.error());
  auto peer = args.text("peerPubkey");
  if (!peer) return fail(peer.error());
  auto text = args.text(text_key);
  if (!text) return fail(text.error());
  auto out = op(*pubkey, *peer, *text);
  wipe(*text);
  if (!out) return fail(out.error());
  if constexpr (std::is_same_v<Out, SecretString>) {
    return json(out->view());
  } else {
    return json(std::move(*out));
  }
}

const std::array kCommands = {
    Command{.name = "sign_event",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto pubkey = args.text("pubkey");
              if (!pubkey) return fail(pubkey.error());
              auto unsigned_event = args.json("unsigned");
              if (!unsigned_event) return fail(unsigned_event.error());
              return signer::sign_event(*pubkey, *unsigned_event);
            }},
    Command{.name = "nip44_encrypt",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              return encryption_row(args, "plaintext", signer::nip44_encrypt);
            }},
    Command{.name = "nip44_decrypt",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              return encryption_row(args, "ciphertext", signer::nip44_decrypt);
            }},
    Command{.name = "nip04_encrypt",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              return encryption_row(args, "plaintext", signer::nip04_encrypt);
            }},
    Command{.name = "nip04_decrypt",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              return encryption_row(args, "ciphertext", signer::nip04_decrypt);
            }},
    Command{.name = "keychain_store",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto key = args.text("key");
              if (!key) return fail(key.error());
              auto value = args.text("value");
              if (!value) return fail(value.error());
              auto stored = keychain::keychain_store(*key, *value);
              wipe(*value);
              return null_or(std::move(stored));
            }},
    Command{.name = "keychain_has",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto key = args.text("key");
              if (!key) return fail(key.error());
              auto has = keychain::keychain_has(*key);
              if (!has) return fail(has.error());
              return json(*has);
            }},
    Command{.name = "keychain_delete",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto key = args.text("key");
              if (!key) return fail(key.error());
              return null_or(keychain::keychain_delete(*key));
            }},
    Command{.name = "keychain_export_nsec",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto pubkey = args.text("pubkey");
              if (!pubkey) return fail(pubkey.error());
              auto secret = keychain::keychain_export_nsec(*pubkey);
              if (!secret) return fail(secret.error());
              return json(secret->view());
            }},
    Command{.name = "keychain_list_accounts",
            .sync = [](Args&, CommandContext&) -> Result<json> {
              auto accounts = keychain::keychain_list_accounts();
              if (!accounts) return fail(accounts.error());
              return json(*accounts);
            }},
    Command{.name = "signer_approvals",
            .sync = [](Args&, CommandContext&) -> Result<json> { return json(signer::signer_approvals()); }},
    Command{.name = "signer_clear_approvals",
            .sync = [](Args&, CommandContext&) -> Result<json> {
              signer::signer_clear_approvals();
              return json(nullptr);
            }},
    Command{.name = "signer_recent_signed",
            .sync = [](Args&, CommandContext&) -> Result<json> { return signer::signer_recent_signed(); }},
    Command{.name = "get_file_logging",
            .sync = [](Args&, CommandContext&) -> Result<json> { return json(settings::get_file_logging()); }},
    Command{.name = "set_file_logging",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto enabled = args.boolean("enabled");
              if (!enabled) return fail(enabled.error());
              return null_or(settings::set_file_logging(*enabled));
            }},
    Command{.name = "get_content_protected",
            .sync = [](Args&, CommandContext&) -> Result<json> { return json(settings::get_content_protected()); }},
    Command{.name = "set_content_protected",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto enabled = args.boolean("enabled");
              if (!enabled) return fail(enabled.error());
              return null_or(settings::set_content_protected(*enabled));
            }},
    Command{.name = "write_log",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto message = args.text("message");
              if (!message) return fail(message.error());
              return null_or(logger::write_log(*message));
            }},
    Command{.name = "clear_log",
            .sync = [](Args&, CommandContext&) -> Result<json> { return null_or(logger::clear_log()); }},
    Command{.name = "watchdog_heartbeat",
            .sync = [](Args&, CommandContext&) -> Result<json> {
              watchdog_heartbeat::beat();
              return json(nullptr);
            }},
    Command{.name = "close_flush_done",
            .sync = [](Args&, CommandContext& ctx) -> Result<json> {
              // The flag comes from the window shell, never from the page.
              ctx.flushed->exchange(true);
              return json(nullptr);
            }},
    Command{.name = "open_external",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto url = args.text("url");
              if (!url) return fail(url.error());
              return null_or(opener::open_external(*url));
            }},
    Command{.name = "open_lightning",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto uri = args.text("uri");
              if (!uri) return fail(uri.error());
              return null_or(opener::open_lightning(*uri));
            }},
    Command{.name = "save_image",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto base64 = args.text("base64");
              if (!base64) return fail(base64.error());
              auto name = args.text("suggestedName");
              if (!name) return fail(name.error());
              auto saved = images::save_image(*base64, *name);
              if (!saved) return fail(saved.error());
              return saved->has_value() ? json(**saved) : json(nullptr);
            }},
    Command{.name = "copy_image",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto base64 = args.text("base64");
              if (!base64) return fail(base64.error());
              return null_or(images::copy_image(*base64));
            }},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace sorv::lib
