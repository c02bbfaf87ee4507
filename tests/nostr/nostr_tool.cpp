// A small command-line driver of the Nostr layer for the cross-checks with
// nostr-tools. It reads a JSON array of requests on standard input, each an
// object with "op" and its arguments, and writes a JSON array of answers
// (each {"ok": value} or {"error": text}) on standard output.
//
//   sign       sec, event {created_at, kind, tags, content} -> the signed event
//   verify     text (an event as JSON text)                  -> bool
//   keys       sec                                           -> {pubkey, npub, nsec, hex}
//   parse-pub  text                                          -> 64 hex digits
//   nip04-enc  sec, pub, text   /  nip04-dec  sec, pub, payload
//   nip44-enc  sec, pub, text   /  nip44-dec  sec, pub, payload
//   nip44-key  sec, pub                                      -> conversation key hex
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "nostr/encoding.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "nostr/nip04.hpp"
#include "nostr/nip44.hpp"

using namespace sorv::nostr;
using nlohmann::json;

namespace {

json error(const std::string& text) { return json{{"error", text}}; }
json answer(json value) { return json{{"ok", std::move(value)}}; }

template <class T>
json text_answer(const sorv::Result<T>& r) {
  if (!r) return error(r.error());
  if constexpr (std::is_same_v<T, sorv::SecretString>) return answer(std::string(r->view()));
  else return answer(*r);
}

json run(const json& req) {
  const std::string op = req.at("op");
  if (op == "verify") {
    const std::string text = req.at("text");
    auto fast = Event::parse(text);
    auto slow = Event::read(json::parse(text, nullptr, false));
    const bool a = fast.ok() && verify(*fast);
    const bool b = slow.ok() && verify(*slow);
    if (a != b) return error("the two readers disagree");
    return answer(a);
  }
  if (op == "parse-pub") {
    auto key = parse_public_key(req.at("text").get<std::string>());
    return key ? answer(key->hex()) : error(key.error());
  }
  auto sec = parse_secret_key(req.at("sec").get<std::string>());
  if (!sec) return error(sec.error());
  if (op == "keys") {
    return answer({{"pubkey", sec->public_key().hex()},
                   {"npub", sec->public_key().npub()},
                   {"nsec", std::string(sec->nsec().view())},
                   {"hex", std::string(sec->hex().view())}});
  }
  if (op == "sign") {
    const json& e = req.at("event");
    UnsignedEvent u;
    u.created_at = e.at("created_at");
    u.kind = e.at("kind");
    for (const auto& t : e.at("tags")) u.tags.push_back(*read_tag(t));
    u.content = e.at("content");
    auto ev = sign(u, *sec);
    return ev ? answer(ev->to_json()) : error(ev.error());
  }
  auto pub = parse_public_key(req.at("pub").get<std::string>());
  if (!pub) return error(pub.error());
  if (op == "nip04-enc") return text_answer(nip04::encrypt(*sec, *pub, req.at("text").get<std::string>()));
  if (op == "nip04-dec") return text_answer(nip04::decrypt(*sec, *pub, req.at("payload").get<std::string>()));
  if (op == "nip44-enc") return text_answer(nip44::encrypt(*sec, *pub, req.at("text").get<std::string>()));
  if (op == "nip44-dec") return text_answer(nip44::decrypt(*sec, *pub, req.at("payload").get<std::string>()));
  if (op == "nip44-key") return answer(to_hex(nip44::conversation_key(*sec, *pub).bytes()));
  return error("unknown op " + op);
}

}  // namespace

int main() {
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const json requests = json::parse(input, nullptr, false);
  if (!requests.is_array()) {
    std::cerr << "nostr_tool: expected a JSON array of requests\n";
    return 2;
  }
  json answers = json::array();
  for (const auto& req : requests) {
    try {
      answers.push_back(run(req));
    } catch (const std::exception& e) {
      answers.push_back(error(std::string("bad request: ") + e.what()));
    }
  }
  std::cout << answers.dump() << '\n';
  return 0;
}
