/*
 * Checks a web link or lightning invoice and hands it to the desktop through xdg-open. Each open
 * function runs its check first and passes launch the string that check rebuilt, not the caller's
 * text. A refusal comes back as an error before any process is started.
 */
#include "opener/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "opener/text.hpp"
#include "url/url.hpp"

// Passed to posix_spawnp so that the handler inherits this process's environment.
extern char** environ;

namespace sorv::opener {

Result<std::string> check_web_link(std::string_view url) {
  const std::string_view t = text::trim(url);
  if (t.empty() || t.size() > kMaxTargetBytes) return fail("url missing or too long");
  if (text::has_control(t)) return fail("url contains control characters");
  auto parsed = url::Url::parse(t);
  if (!parsed) return fail("invalid url: " + parsed.error());
  const std::string& scheme = parsed->scheme();
  if (scheme != "https" && scheme != "http") return fail("refused scheme: " + scheme);
  if (!parsed->host() || parsed->host()->serialize().empty()) return fail("url has no host");
  // Returns the parser's serialised form, so what gets opened is what was checked.
  return parsed->href();
}

Result<std::string> check_lightning(std::string_view uri) {
  const std::string_view t = text::trim(uri);
  if (t.empty() || t.size() > kMaxTargetBytes) return fail("invoice missing or too long");
  if (text::has_control(t)) return fail("invoice contains control characters");
  // The scheme must be wholly lower or wholly upper case; "Lightning:" is refused.
  if (t.size() < 10 || (t.substr(0, 10) != "lightning:" && t.substr(0, 10) != "LIGHTNING:")) {
    return fail("not a lightning: URI");
  }
  std::string inv(t.substr(10));
  // Folds ASCII letters only, independent of the locale, so the tests below need just lower case.
  std::transform(inv.begin(), inv.end(), inv.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });

  const std::string_view v(inv);
  std::size_t prefix = 0;
  // The longer prefix must be tried first: with "lnbc" matched, the "rt" of "lnbcrt" would fall
  // into the amount and be refused.
  if (v.starts_with("lnbcrt")) prefix = 6;
  else if (v.starts_with("lnbc") || v.starts_with("lntb") || v.starts_with("lnsb")) prefix = 4;
  else return fail("not a BOLT-11 invoice");

  const std::string_view after = v.substr(prefix);
  // Takes the last '1', since the data alphabet lacks that character while the amount may contain
  // it. In "lnbc10u1..." the amount is "10u".
  const std::size_t sep = after.rfind('1');
  if (sep == std::string_view::npos) return fail("invoice has no separator");
  std::string_view amount = after.substr(0, sep);
  const std::string_view data = after.substr(sep + 1);

  // An invoice may carry no amount. Otherwise one unit letter is dropped and digits must remain,
  // so "10u" passes and "u" alone fails.
  if (!amount.empty()) {
    const char last = amount.back();
    if (last == 'm' || last == 'u' || last == 'n' || last == 'p') amount.remove_suffix(1);
    const bool digits = !amount.empty() &&
                        std::all_of(amount.begin(), amount.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return fail("malformed invoice amount");
  }

  // Used only for membership, so its order does not matter; 1, b, i and o are absent.
  constexpr std::string_view kBech32 = "023456789acdefghjklmnpqrstuvwxyz";
  const bool bech32 = std::all_of(data.begin(), data.end(),
                                  [&](char c) { return kBech32.find(c) != std::string_view::npos; });
  if (data.size() < 20 || !bech32) return fail("invoice data is not bech32");
  return "lightning:" + inv;
}

Result<void> open_external(std::string_view url) {
  auto target = check_web_link(url);
  if (!target) return fail(target.error());
  return launch(*target);
}

Result<void> open_lightning(std::string_view uri) {
  auto target = check_lightning(uri);
  if (!target) return fail(target.error());
  return launch(*target);
}

Result<void> launch(const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Releases the file actions on every return path.
  std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)> guard(
      &actions, &posix_spawn_file_actions_destroy);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Nothing of ours (sockets, the log, pipes) leaks into the handler.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::string program = "xdg-open";
  std::string arg = target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  // posix_spawnp returns the error number instead of setting errno. Success means only that the
  // process started; its exit status is not reported.
  if (rc != 0) return fail(std::string("failed to launch browser: ") + std::strerror(rc));

  // Waiting here keeps the finished child from staying a zombie without blocking the caller. The
  // pid is captured by value because launch returns first; an interrupted wait is retried, and any
  // other error ends the loop.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok();
}

}  // namespace sorv::opener
