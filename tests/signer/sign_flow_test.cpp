// sign_event and the encryption commands with keys in a real Secret Service
// (run by with_keyring.sh) and stub dialog programs on PATH.
#include <gtest/gtest.h>

#include "keychain/keychain.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "nostr/nip44.hpp"
#include "signer/approvals.hpp"
#include "signer/confirm.hpp"
#include "signer/signer.hpp"
#include "signer/unsigned_event.hpp"
#include "stub_programs.hpp"

using nlohmann::json;
using namespace sorv::signer;
using sorv::nostr::SecretKey;

namespace {

// Prints no version, unlike a real program: the exit status alone makes the probe pass.
constexpr const char* kProbeOk = "if [ \"$1\" = --version ]; then exit 0; fi\n";
const std::string kZenityApprove = std::string(kProbeOk) + "exit 0";
// Status 1 is also what Cancel gives; the printed label makes it a session approval.
const std::string kZenitySession =
    std::string(kProbeOk) + "echo 'Approve for this session'; exit 1";
const std::string kZenityCancel = std::string(kProbeOk) + "exit 1";

// A fresh key pair whose secret is stored in the keychain under "nsec:" and the hex public key as
// soon as it is built. Tests that need a valid public key without a stored secret build one and
// delete the entry.
struct Account {
  // Must stay above pub: members are initialised in order of declaration, and pub is derived from
  // this key.
  SecretKey secret = SecretKey::generate();
  std::string pub = secret.public_key().hex();
  Account() {
    auto stored = sorv::keychain::keychain_store("nsec:" + pub, std::string(secret.nsec().view()));
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // store is reported and the test goes on.
    EXPECT_TRUE(stored.ok()) << stored.error();
  }
};

// Counts recorded calls whose first argument is not --version. One approved zenity question leaves
// two calls, the probe and the dialog, and counts as 1.
int dialogs_shown(const StubPrograms& stubs) {
  int n = 0;
  for (const auto& call : stubs.calls()) {
    if (call.size() > 1 && call[1] != "--version") ++n;
  }
  return n;
}

// Reads the signed JSON back and checks it with the library's own verify. As the function returns
// a value it cannot use ASSERT, so an unreadable event is reported and an empty one is returned
// before anything is dereferenced.
sorv::nostr::Event verified(const json& signed_event) {
  auto ev = sorv::nostr::Event::read(signed_event);
  EXPECT_TRUE(ev.ok()) << (ev.ok() ? "" : ev.error());
  if (!ev.ok()) return {};
  EXPECT_TRUE(sorv::nostr::verify(*ev));
  return *ev;
}

// Gives each test its own stored account and its own set of stub programs.
class Signing : public ::testing::Test {
 protected:
  // Approvals and the signing log belong to the process, not to the fixture, so what one test
  // grants or logs would otherwise reach the next.
  void SetUp() override {
    signer_clear_approvals();
    signed_log::reset_for_tests();
  }
  Account account;
  StubPrograms stubs;  // PATH holds only the stubs installed by a test
};

}  // namespace

TEST_F(Signing, ReadingRulesApplyToTheSignedEvent) {
  // Taken before the first signing, as the lower bound for the row whose created_at is filled in
  // from the clock.
  const std::uint64_t before = unix_now();
  struct Case {
    const char* what;
    std::string unsigned_json;
    // The members from here on have defaults, so a row can stop early: one that gives just its
    // JSON expects a signed event with empty content and no tags.
    std::string error{};  // empty: signed
    std::string content{};
    json tags = json::array();
    // Set where created_at is unusable: the string "1700000000" is not a number, so the current
    // time is used instead.
    bool now_time = false;
  } cases[] = {
      {"reaction", R"({"kind":7,"content":"+","tags":[["e","aa"],["p","bb","wss://r"]],"created_at":1700000000})",
       "", "+", json::parse(R"([["e","aa"],["p","bb","wss://r"]])")},
      {"foreign members ignored",
       R"({"kind":7,"created_at":1700000000,"id":"00","pubkey":"11","sig":"22","extra":[1]})"},
      {"content number", R"({"kind":7,"content":5,"created_at":1700000000})"},
      {"tags as string", R"({"kind":7,"tags":"e","created_at":1700000000})"},
      {"created_at as digits", R"({"kind":7,"created_at":"1700000000"})", "", "", json::array(), true},
      {"kind 1.5", R"({"kind":1.5})", "missing kind"},
      {"kind 1.0", R"({"kind":1.0})", "missing kind"},
      {"kind -1", R"({"kind":-1})", "missing kind"},
      {"no kind", R"({"content":"x"})", "missing kind"},
      {"not an object", R"("kind")", "missing kind"},
      {"kind 70000", R"({"kind":70000})", "kind 70000 out of range (0..=65535)"},
      {"empty tag", R"({"kind":7,"tags":[["a"],[]]})", "empty tag array"},
      {"number in tag", R"({"kind":7,"tags":[["e",5]]})", "tag element is not a string"},
      {"tag not array", R"({"kind":7,"tags":["e"]})", "tag is not an array"},
  };
  // The rules are uneven on purpose in the table: content, tags or created_at of the wrong type
  // falls back to a default, but a kind that is not a whole, non-negative number is an error, and
  // so is a malformed element inside a tags array.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = sign_event(account.pub, json::parse(c.unsigned_json));
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    auto ev = verified(*r);
    EXPECT_EQ(ev.pubkey_hex(), account.pub);  // always the stored key's
    EXPECT_EQ(ev.kind, 7);
    EXPECT_EQ(ev.content, c.content);
    EXPECT_EQ(json(ev.tags), c.tags);
    if (c.now_time) {
      EXPECT_GE(ev.created_at, before);
      EXPECT_LE(ev.created_at, unix_now());
    } else {
      EXPECT_EQ(ev.created_at, 1700000000u);
    }
    // The seven members of a Nostr event are id, pubkey, created_at, kind, tags, content and sig,
    // so a foreign member such as "extra" has not been carried over.
    EXPECT_EQ(r->size(), 7u);
  }
  // Non-sensitive kinds never ask; each signing is logged, failures are not.
  EXPECT_EQ(dialogs_shown(stubs), 0);
  // Five of the fourteen rows sign; the other nine must leave no entry.
  EXPECT_EQ(signer_recent_signed().size(), 5u);
}

TEST_F(Signing, NoKeyComesBeforeEverythingElse) {
  Account other;
  ASSERT_TRUE(sorv::keychain::keychain_delete("nsec:" + other.pub).ok());
  // Installed so that a question asked too early would succeed and be recorded as a call.
  stubs.install("zenity", kZenityApprove);
  // The first value has no kind and the second would need a confirmation. Both give the same key
  // error, so the lookup comes before the event is read and before the user is asked.
  for (const json& unsigned_event : {json("junk"), json::parse(R"({"kind":1})")}) {
    auto r = sign_event(other.pub, unsigned_event);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no key in keychain for this pubkey");
  }
  EXPECT_EQ(stubs.calls().size(), 0u);
  EXPECT_EQ(signer_recent_signed().dump(), "[]");
}

TEST_F(Signing, NotesAskUntilApprovedForTheSession) {
  const json note = json::parse(R"({"kind":1,"content":"gm\nfrom the test"})");
  stubs.install("zenity", kZenityApprove);
  ASSERT_TRUE(sign_event(account.pub, note).ok());
  // The first approval was for one signing, so the same note asks again.
  ASSERT_TRUE(sign_event(account.pub, note).ok());
  EXPECT_EQ(dialogs_shown(stubs), 2);
  EXPECT_EQ(signer_approvals(), std::vector<std::uint16_t>{});

  // Replaces the stub but keeps the recorded calls, so the dialog count goes on from 2 to 3.
  stubs.install("zenity", kZenitySession);
  ASSERT_TRUE(sign_event(account.pub, note).ok());
  EXPECT_EQ(dialogs_shown(stubs), 3);
  EXPECT_EQ(signer_approvals(), std::vector<std::uint16_t>{1});

  // Approved: no probe, no dialog.
  stubs.clear_calls();
  // A stub that cancels makes the check strict: if the approved kind were asked about after all,
  // signing would fail.
  stubs.install("zenity", kZenityCancel);
  auto quiet = sign_event(account.pub, note);
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  EXPECT_EQ(stubs.calls().size(), 0u);
  verified(*quiet);

  // Another sensitive kind still asks; cancelling answers the cancel text
  // and logs nothing.
  auto contacts = sign_event(account.pub, json::parse(R"({"kind":3,"tags":[]})"));
  ASSERT_FALSE(contacts.ok());
  EXPECT_EQ(contacts.error(), "Signing cancelled by the user");
  EXPECT_EQ(dialogs_shown(stubs), 1);

  // The dialog showed the note's summary; the log keeps only its first line.
  auto recent = signer_recent_signed();
  // Two notes approved once, one approved for the session and one signed without asking make four.
  // The cancelled contact list is not among them.
  ASSERT_EQ(recent.size(), 4u);
  for (const auto& entry : recent) {
    EXPECT_EQ(entry["kind"], 1);
    EXPECT_EQ(entry["preview"], "Post a new note:");
    EXPECT_GE(entry["at"].get<std::uint64_t>(), unix_now() - 60);
  }

  // Once the approvals are cleared the same note asks again, and the cancelling stub is still
  // installed, so signing fails.
  signer_clear_approvals();
  stubs.clear_calls();
  EXPECT_FALSE(sign_event(account.pub, note).ok());
  EXPECT_EQ(dialogs_shown(stubs), 1);
}

TEST_F(Signing, DialogShowsTheSummary) {
  stubs.install("zenity", kZenityApprove);
  // The raw string is closed and reopened around the public key; the quotes next to the
  // parentheses belong to the JSON.
  const json zap =
      json::parse(R"({"kind":9734,"tags":[["amount","21000"],["p",")" + account.pub + R"("]]})");
  ASSERT_TRUE(sign_event(account.pub, zap).ok());
  auto calls = stubs.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The amount is in thousandths of a sat, so 21000 is shown as 21 sats. The recipient is cut to
  // 12 hex digits and an ellipsis.
  const std::string expected_line = "Send a zap of 21 sats to " + account.pub.substr(0, 12) + "\u2026.";
  EXPECT_EQ(calls[1][5],
            "--text=" + expected_line + "\n\nApprove only actions you actually asked for.");
  EXPECT_EQ(signer_recent_signed()[0]["preview"], expected_line);
}

TEST_F(Signing, ReactionsAreLoggedWithoutADialog) {
  // No dialog program is installed, so a kind that needed confirmation would be refused here.
  ASSERT_TRUE(sign_event(account.pub, json::parse(R"({"kind":7,"content":"+"})")).ok());
  EXPECT_EQ(stubs.calls().size(), 0u);
  auto recent = signer_recent_signed();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]["kind"], 7);
  EXPECT_EQ(recent[0]["preview"], "Sign an event of kind 7 (reaction (like)).");
}

TEST_F(Signing, WithoutDialogProgramsSensitiveKindsAreRefused) {
  auto r = sign_event(account.pub, json::parse(R"({"kind":0,"content":"{\"name\":\"x\"}"})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Confirmation dialog not available on this system (neither zenity nor kdialog is "
            "installed). The action was refused for your safety \u2014 install zenity or kdialog, "
            "or approve actions in the desktop app after enabling one.");
  EXPECT_EQ(signer_recent_signed().dump(), "[]");

  // kdialog approves only this signing.
  stubs.install("kdialog", "exit 0");
  // Content may be left out, even for a profile.
  ASSERT_TRUE(sign_event(account.pub, json::parse(R"({"kind":0})")).ok());
  EXPECT_EQ(signer_approvals(), std::vector<std::uint16_t>{});
  EXPECT_EQ(signer_recent_signed()[0]["preview"], "Update your profile.");
}

TEST_F(Signing, EncryptionErrors) {
  // Holds both sides of the exchange in the keychain, so what one account encrypts can be
  // decrypted as the other.
  Account peer;
  Account missing;
  ASSERT_TRUE(sorv::keychain::keychain_delete("nsec:" + missing.pub).ok());

  // The account's key is looked up before the peer key is read.
  auto no_key = nip44_encrypt(missing.pub, "bad", "x");
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error(), "no key in keychain for this pubkey");
  ASSERT_FALSE(nip04_decrypt(missing.pub, "bad", "x").ok());

  // A peer may be given as hex, as an npub, as a nostr: link or, added below, as upper-case hex.
  // All four must lead to the same key.
  const std::string peer_forms[] = {peer.pub, peer.secret.public_key().npub(),
                                    "nostr:" + peer.secret.public_key().npub()};
  std::string upper = peer.pub;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const std::string& form : {peer_forms[0], peer_forms[1], peer_forms[2], upper}) {
    SCOPED_TRACE(form);
    auto c44 = nip44_encrypt(account.pub, form, "hello");
    ASSERT_TRUE(c44.ok()) << c44.error();
    // The roles are swapped: the peer's secret with the account's public key gives the same shared
    // key as the account's secret with the peer's public key.
    auto back44 = nip44_decrypt(peer.pub, account.pub, *c44);
    ASSERT_TRUE(back44.ok()) << back44.error();
    EXPECT_EQ(back44->view(), "hello");
    auto c04 = nip04_encrypt(account.pub, form, "hello");
    ASSERT_TRUE(c04.ok()) << c04.error();
    auto back04 = nip04_decrypt(peer.pub, account.pub, *c04);
    ASSERT_TRUE(back04.ok()) << back04.error();
    EXPECT_EQ(back04->view(), "hello");
  }

  // Hex that is one digit short of 64, nothing at all, and a malformed npub.
  for (const std::string& bad : {peer.pub.substr(0, 63), std::string(), std::string("npub1xyz")}) {
    for (auto* op : {&nip04_encrypt, &nip44_encrypt}) {
      auto r = (*op)(account.pub, bad, "x");
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "invalid peer pubkey");
    }
    // The payload "x" is not valid either, so this error shows that the peer key is read before
    // the payload.
    auto d = nip44_decrypt(account.pub, bad, "x");
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), "invalid peer pubkey");
  }

  // Two encryptions differ and both decrypt.
  auto one = nip44_encrypt(account.pub, peer.pub, "same");
  auto two = nip44_encrypt(account.pub, peer.pub, "same");
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_NE(*one, *two);
  EXPECT_EQ(nip44_decrypt(peer.pub, account.pub, *two)->view(), "same");

  // A payload for someone else, garbage, and a payload whose plaintext is not UTF-8.
  Account third;
  // Encrypted between third and peer, so the key shared by account and peer does not fit it.
  auto foreign = nip44_encrypt(third.pub, peer.pub, "not yours");
  ASSERT_TRUE(foreign.ok());
  // Goes below the signer commands to build a payload with the right key. It authenticates and
  // decrypts, so the failure must come from checking that the plaintext is UTF-8.
  const auto key = sorv::nostr::nip44::conversation_key(account.secret, peer.secret.public_key());
  auto not_utf8 = sorv::nostr::nip44::encrypt(key, std::string_view("\xff\xfe\x80", 3));
  ASSERT_TRUE(not_utf8.ok()) << not_utf8.error();
  for (const std::string& bad : {*foreign, std::string("!!!"), *not_utf8}) {
    auto r = nip44_decrypt(account.pub, peer.pub, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("nip44 decrypt: ")) << r.error();
  }
  auto foreign04 = nip04_encrypt(third.pub, peer.pub, "not yours");
  ASSERT_TRUE(foreign04.ok());
  // One payload made for another pair, one that has the iv separator but no usable parts, and an
  // empty one.
  for (const std::string& bad : {*foreign04, std::string("abc?iv=zz"), std::string("")}) {
    auto r = nip04_decrypt(account.pub, peer.pub, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("nip04 decrypt: ")) << r.error();
  }
  // NIP-44 needs at least one byte of plaintext, so an empty message is an error and not an empty
  // payload.
  auto empty44 = nip44_encrypt(account.pub, peer.pub, "");
  ASSERT_FALSE(empty44.ok());
  EXPECT_TRUE(empty44.error().starts_with("nip44 encrypt: ")) << empty44.error();

  // Encryption never asks and never logs.
  EXPECT_EQ(stubs.calls().size(), 0u);
  EXPECT_EQ(signer_recent_signed().dump(), "[]");
}

TEST_F(Signing, KeyExportAsksFirstAndFailsClosed) {
  const std::string nsec(account.secret.nsec().view());
  const std::string npub = account.secret.public_key().npub();
  // Peer keys are accepted in upper case, but here the key names a keychain entry. Entries are
  // stored under lower-case hex, so this form finds none.
  std::string upper = account.pub;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Account gone;
  ASSERT_TRUE(sorv::keychain::keychain_delete("nsec:" + gone.pub).ok());

  struct Case {
    const char* what;
    std::string pubkey;
    const char* zenity;   // nullptr: not installed
    const char* kdialog;  // nullptr: not installed
    std::string answer;   // the secret, or the error text
    int dialogs;          // dialogs shown (probes not counted)
  } cases[] = {
      {"zenity reveal", account.pub, "exit 0", nullptr, nsec, 1},
      {"zenity cancel", account.pub, "exit 1", "exit 0", "Key export cancelled by the user", 1},
      {"zenity closed", account.pub, "exit 5", nullptr, "Key export cancelled by the user", 1},
      {"kdialog reveal", account.pub, nullptr, "exit 0", nsec, 1},
      {"kdialog cancel", account.pub, nullptr, "exit 1", "Key export cancelled by the user", 1},
      {"no dialog program", account.pub, nullptr, nullptr,
       "Confirmation dialog not available on this system (neither zenity nor kdialog is installed). The "
       "action was refused for your safety \u2014 install zenity or kdialog, or approve actions in the "
       "desktop app after enabling one.",
       0},
      // The entry is checked before anyone is asked.
      {"no entry", gone.pub, "exit 0", nullptr, "No key for this account in the OS keychain.", 0},
      {"upper-case pubkey", upper, "exit 0", nullptr, "No key for this account in the OS keychain.", 0},
      {"not a pubkey", "abc", "exit 0", nullptr, "Invalid pubkey", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stubs belong to the fixture and last through all the rows, so each row starts by
    // removing the programs and calls of the one before.
    stubs.remove("zenity");
    stubs.remove("kdialog");
    stubs.clear_calls();
    // The probe prefix is added here, so the rows hold just the dialog part.
    if (c.zenity) stubs.install("zenity", std::string(kProbeOk) + c.zenity);
    if (c.kdialog) stubs.install("kdialog", c.kdialog);
    auto r = export_nsec(c.pubkey);
    // Folds both outcomes into one string, so a row can hold either the secret or the error text.
    EXPECT_EQ(r.ok() ? std::string(r->view()) : r.error(), c.answer);
    EXPECT_EQ(dialogs_shown(stubs), c.dialogs);
    for (const auto& call : stubs.calls()) {
      if (call.size() < 2 || call[1] == "--version") continue;
      // Rebuilt from the npub with the first 12 and last 8 characters, so the question must name
      // the exported account even though the command is given hex.
      const std::string text =
          "Show the secret key of " + npub.substr(0, 12) + "..." + npub.substr(npub.size() - 8) +
          "? Anyone who sees it can act as this account.";
      EXPECT_EQ(call, call[0] == "zenity" ? zenity_reveal_argv(text) : kdialog_reveal_argv(text));
    }
  }
  // Export never grants or logs anything.
  EXPECT_EQ(signer_approvals(), std::vector<std::uint16_t>{});
  EXPECT_EQ(signer_recent_signed().dump(), "[]");
}

TEST_F(Signing, RequestToVanishAsksWithItsOwnName) {
  stubs.install("zenity", kZenityApprove);
  ASSERT_TRUE(sign_event(account.pub, json::parse(R"({"kind":62,"content":"bye","tags":[["relay","ALL_RELAYS"]]})")).ok());
  auto calls = stubs.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The exact match also shows that the request's own content, "bye", and its relay tag are left
  // out of the dialog.
  EXPECT_EQ(calls[1][5],
            "--text=Sign an event of kind 62 (request to vanish \u2014 asks relays to erase everything this "
            "account published).\n\nApprove only actions you actually asked for.");
}
