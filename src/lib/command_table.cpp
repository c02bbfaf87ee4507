// The program's named commands, one row each. Sync rows run on the main thread
// and answer before they return; async rows run on the asynchronous runtime.
// Rows read their arguments in the documented order and call the owning
// module's plain functions.
#include <array>
#include <exception>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>

#include <openssl/crypto.h>

#include "images/images.hpp"
#include "keychain/keychain.hpp"
#include "lib/command.hpp"
#include "lib/heartbeat.hpp"
#include "logger/logger.hpp"
#include "opener/opener.hpp"
#include "proxy/proxy.hpp"
#include "relay/query.hpp"
#include "relay/subscribe.hpp"
#include "runtime/runtime.hpp"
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
  // OPENSSL_cleanse is used because an optimizer may drop a plain memset on memory that is not
  // read again. It must come before clear(), which sets size() to 0 and would leave nothing to
  // overwrite.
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
  // `op` reads the text through a view, so the wipe has to wait until it returns. It stands ahead
  // of the result check so that the error return wipes the text as well.
  wipe(*text);
  if (!out) return fail(out.error());
  // The branch is chosen at compile time from the operation's result type. A SecretString hands
  // out its characters through view() and the answer takes its own copy; another result type is
  // moved into the answer.
  if constexpr (std::is_same_v<Out, SecretString>) {
    return json(out->view());
  } else {
    return json(std::move(*out));
  }
}

// The lambdas capture nothing, which lets them convert to the plain function pointers in Command;
// state has to reach a row through CommandContext. Designated initializers must follow the field
// order of Command, so `.waits_for_user` goes after the handler. The length is deduced from the
// rows.
const std::array kCommands = {
    Command{.name = "relay_subscribe",
            .async = [](json raw, CommandContext ctx, Reply reply) {
              // Args keeps a pointer to JSON it does not own, and `raw` ends when this handler
              // returns, possibly before the coroutine does. The values the coroutine needs are
              // therefore taken out first. Argument errors quote the name given here, so keep it
              // equal to the row's.
              Args args("relay_subscribe", raw);
              relay::SubscribeArgs sub;
              auto sub_id = args.text("subId");
              // `return reply(...)` answers and leaves in one step. An exit without it would drop
              // the last Reply copy, and the page would get the general "ended without a reply"
              // error instead of this one.
              if (!sub_id) return reply(fail(sub_id.error()));
              auto urls = args.texts("urls");
              if (!urls) return reply(fail(urls.error()));
              auto filter = args.json("filter");
              if (!filter) return reply(fail(filter.error()));
              // There are two layers: the Result fails on a value of the wrong kind, and the
              // optional inside tells whether one was given. 5000 yields 5000, null or no key
              // yields an empty optional, and "5000" as a string ends the call with an argument
              // error.
              auto timeout = args.optional_uint("timeoutMs");
              if (!timeout) return reply(fail(timeout.error()));
              auto caps = args.optional_map("relayCaps");
              if (!caps) return reply(fail(caps.error()));
              sub.sub_id = std::move(*sub_id);
              sub.urls = std::move(*urls);
              sub.filter = std::move(*filter);
              sub.timeout_ms = *timeout;
              sub.relay_caps = std::move(*caps);
              // Built before `sub` is moved from below, since its `sub_id` cannot be relied on
              // afterwards. A `subId` of "a1" gives the event name "relay-a1".
              const std::string event = "relay-" + sub.sub_id;
              // The handler does not wait for the coroutine, so both callbacks hold copies of
              // `ctx`, `event` and `reply`, not references to these locals.
              boost::asio::co_spawn(
                  runtime::executor(),
                  relay::subscribe(std::move(sub),
                                   [ctx, event](json batch) { ctx.emit(event, batch); }),
                  [reply](std::exception_ptr e) {
                    // Runs when the coroutine ends, so the null answer marks the end of the
                    // subscription, not its start. An exception reaches the page only as this
                    // fixed text.
                    if (e) return reply(fail("relay_subscribe failed"));
                    reply(json(nullptr));
                  });
            }},
    Command{.name = "relay_query",
            .async = [](json raw, CommandContext, Reply reply) {
              Args args("relay_query", raw);
              auto url = args.text("url");
              if (!url) return reply(fail(url.error()));
              auto filter = args.json("filter");
              if (!filter) return reply(fail(filter.error()));
              auto timeout = args.optional_uint("timeoutMs");
              if (!timeout) return reply(fail(timeout.error()));
              boost::asio::co_spawn(
                  runtime::executor(), relay::relay_query(std::move(*url), std::move(*filter), *timeout),
                  [reply](std::exception_ptr e, relay::RelayQueryResult result) {
                    // `e` has to be tested first: after an exception Asio passes a
                    // default-constructed `result`, which would otherwise be sent as a real
                    // answer.
                    if (e) return reply(fail("relay_query failed"));
                    reply(result.to_json());
                  });
            }},
    Command{.name = "get_proxy",
            .sync = [](Args&, CommandContext&) -> Result<json> {
              auto url = proxy::current_proxy();
              return url ? json(*url) : json(nullptr);
            }},
    Command{.name = "set_proxy",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto url = args.optional_text("url");
              // This tests the Result, not the optional inside it. A missing or null `url` passes,
              // and set_proxy is called with an empty optional; a number is refused here.
              if (!url) return fail(url.error());
              return null_or(proxy::set_proxy(*url));
            }},
    Command{.name = "get_proxy_required",
            .sync = [](Args&, CommandContext&) -> Result<json> { return json(proxy::get_proxy_required()); }},
    Command{.name = "set_proxy_required",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto required = args.boolean("required");
              // This asks whether reading failed, not whether the value is false: `{"required":
              // false}` passes and calls set_proxy_required(false). `enabled` in the settings rows
              // below works the same way.
              if (!required) return fail(required.error());
              return null_or(proxy::set_proxy_required(*required));
            }},
    Command{.name = "proxy_load_failed",
            .sync = [](Args&, CommandContext&) -> Result<json> { return json(proxy::proxy_load_failed()); }},
    Command{.name = "proxy_webview_unprotected",
            .sync = [](Args&, CommandContext&) -> Result<json> {
              return json(proxy::proxy_webview_unprotected());
            }},
    Command{.name = "sign_event",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto pubkey = args.text("pubkey");
              if (!pubkey) return fail(pubkey.error());
              auto unsigned_event = args.json("unsigned");
              if (!unsigned_event) return fail(unsigned_event.error());
              return signer::sign_event(*pubkey, *unsigned_event);
            },
            .waits_for_user = true},
    Command{.name = "nip44_encrypt",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              return encryption_row(args, "plaintext", signer::nip44_encrypt);
            },
            .waits_for_user = true},
    Command{.name = "nip44_decrypt",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              return encryption_row(args, "ciphertext", signer::nip44_decrypt);
            },
            .waits_for_user = true},
    Command{.name = "nip04_encrypt",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              return encryption_row(args, "plaintext", signer::nip04_encrypt);
            },
            .waits_for_user = true},
    Command{.name = "nip04_decrypt",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              return encryption_row(args, "ciphertext", signer::nip04_decrypt);
            },
            .waits_for_user = true},
    Command{.name = "keychain_store",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto key = args.text("key");
              if (!key) return fail(key.error());
              auto value = args.text("value");
              if (!value) return fail(value.error());
              auto stored = keychain::keychain_store(*key, *value);
              // The result is held in `stored` so that the value can be wiped before returning,
              // whether the store succeeded or failed.
              wipe(*value);
              return null_or(std::move(stored));
            },
            .waits_for_user = true},
    Command{.name = "keychain_has",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto key = args.text("key");
              if (!key) return fail(key.error());
              auto has = keychain::keychain_has(*key);
              // A failed lookup is answered as an error, while a `false` from a lookup that worked
              // is a normal answer.
              if (!has) return fail(has.error());
              return json(*has);
            },
            .waits_for_user = true},
    Command{.name = "keychain_delete",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto key = args.text("key");
              if (!key) return fail(key.error());
              return null_or(keychain::keychain_delete(*key));
            },
            .waits_for_user = true},
    Command{.name = "keychain_export_nsec",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto pubkey = args.text("pubkey");
              if (!pubkey) return fail(pubkey.error());
              // Asks the user natively before the key leaves the secret store.
              auto secret = signer::export_nsec(*pubkey);
              if (!secret) return fail(secret.error());
              return json(secret->view());
            },
            .waits_for_user = true},
    Command{.name = "keychain_list_accounts",
            .sync = [](Args&, CommandContext&) -> Result<json> {
              auto accounts = keychain::keychain_list_accounts();
              if (!accounts) return fail(accounts.error());
              return json(*accounts);
            },
            .waits_for_user = true},
    Command{.name = "signer_approvals",
            .sync = [](Args&, CommandContext&) -> Result<json> { return json(signer::signer_approvals()); }},
    Command{.name = "signer_clear_approvals",
            .sync = [](Args&, CommandContext&) -> Result<json> {
              signer::signer_clear_approvals();
              return json(nullptr);
            }},
    Command{.name = "signer_recent_signed",
            // The entries keep their member order (kind, at, preview) on the way to the page.
            .sync_ordered = [](Args&, CommandContext&) -> Result<nlohmann::ordered_json> {
              // nlohmann::json sorts object members by name and would send at, kind, preview;
              // hence the ordered type and the `sync_ordered` slot.
              return signer::signer_recent_signed();
            }},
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
              // Sync rows pass through the command gate, so a beat sent while another command runs
              // a nested main loop is counted and timed only after that command ends. This is why
              // a row that can wait for the user needs `waits_for_user`, which rests the
              // watchdog's test meanwhile.
              watchdog_heartbeat::beat();
              return json(nullptr);
            }},
    Command{.name = "close_flush_done",
            .sync = [](Args&, CommandContext& ctx) -> Result<json> {
              // The flag comes from the window shell, never from the page.
              ctx.flushed->exchange(true);
              // Repeating the call changes nothing: the flag stays true and the answer is null
              // again. `ctx.flushed` is used without a null check, so whoever builds the context
              // must set it, as run() does from the application's state.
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
              // `saved` is a Result around an optional, hence the double dereference. A failure
              // has already returned above; a success with a value answers that value, and a
              // success with an empty optional answers null, so the page must accept null as a
              // normal outcome.
              return saved->has_value() ? json(**saved) : json(nullptr);
            },
            .waits_for_user = true},
    Command{.name = "copy_image",
            .sync = [](Args& args, CommandContext&) -> Result<json> {
              auto base64 = args.text("base64");
              if (!base64) return fail(base64.error());
              return null_or(images::copy_image(*base64));
            }},
};

}  // namespace

// The span refers to the static array without copying it, so row pointers from find_command stay
// valid while the program runs.
std::span<const Command> command_table() { return kCommands; }

}  // namespace sorv::lib
