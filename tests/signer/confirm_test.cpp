// The confirmation dialog's decision tree, with stub zenity and kdialog.
#include <gtest/gtest.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>

#include "signer/approvals.hpp"
#include "signer/confirm.hpp"
#include "stub_programs.hpp"

using namespace sorv::signer;

namespace {

// Holds tags, an ampersand, real newlines and a literal backslash followed by n, so each row below
// also checks how such text reaches the dialog's arguments.
const std::string kSummary = "Post a new note:\n\n<b>hi</b> & \\n bye\n\nApprove only actions you actually asked for.";

// Put in front of a stub script, this answers the --version probe and exits, so whatever follows
// it runs just for the dialog call.
constexpr const char* kProbeOk = "if [ \"$1\" = --version ]; then echo 3.44.0; exit 0; fi\n";
// The failing counterpart: the probe exits 1, and the dialog part after it should not be reached.
constexpr const char* kProbeFails = "if [ \"$1\" = --version ]; then exit 1; fi\n";

// The first two are successful answers. The last two are both errors and differ in the error text.
enum class Expect { once, session, cancelled, unavailable };

struct Case {
  const char* what;
  const char* zenity;   // nullptr: not installed
  const char* kdialog;  // nullptr: not installed
  Expect expect;
  // The zenity probe counts as a run of its own, so one zenity dialog appears as two entries,
  // while kdialog, which is not probed, appears once.
  std::vector<std::string> programs_run;  // in order
};

}  // namespace

TEST(SignerConfirm, DecisionTree) {
  const std::string probe_ok = kProbeOk;
  const std::string probe_fails = kProbeFails;
  const std::string z_ok = probe_ok + "exit 0";
  // The extra button exits with status 1, the same as Cancel, so the printed label is what tells a
  // session approval from a refusal.
  const std::string z_session = probe_ok + "echo 'Approve for this session'; exit 1";
  const std::string z_cancel = probe_ok + "exit 1";
  const std::string z_closed = probe_ok + "exit 5";
  // $$ is the stub shell's own process id, so the program dies from a signal and leaves no exit
  // status to read.
  const std::string z_killed = probe_ok + "kill -9 $$";
  // Output that is not exactly the session label must not pass: "Approve" with status 1 is a
  // cancel.
  const std::string z_odd_output = probe_ok + "echo Approve; exit 1";
  // The dialog part would approve if it were run, so ignoring the failed probe would show up as a
  // second zenity call in place of kdialog.
  const std::string z_no_display = probe_fails + "exit 0";
  const Case cases[] = {
      {"zenity approve", z_ok.c_str(), "exit 0", Expect::once, {"zenity", "zenity"}},
      {"zenity session", z_session.c_str(), nullptr, Expect::session, {"zenity", "zenity"}},
      {"zenity cancel", z_cancel.c_str(), "exit 0", Expect::cancelled, {"zenity", "zenity"}},
      {"zenity closed", z_closed.c_str(), nullptr, Expect::cancelled, {"zenity", "zenity"}},
      {"zenity killed", z_killed.c_str(), nullptr, Expect::cancelled, {"zenity", "zenity"}},
      {"zenity other label", z_odd_output.c_str(), nullptr, Expect::cancelled, {"zenity", "zenity"}},
      {"zenity probe fails, kdialog yes", z_no_display.c_str(), "exit 0", Expect::once,
       {"zenity", "kdialog"}},
      {"no zenity, kdialog yes", nullptr, "exit 0", Expect::once, {"kdialog"}},
      {"no zenity, kdialog no", nullptr, "exit 1", Expect::cancelled, {"kdialog"}},
      {"no zenity, kdialog exit 2", nullptr, "exit 2", Expect::unavailable, {"kdialog"}},
      {"no zenity, kdialog killed", nullptr, "kill -9 $$", Expect::unavailable, {"kdialog"}},
      {"zenity probe fails, no kdialog", z_no_display.c_str(), nullptr, Expect::unavailable,
       {"zenity"}},
      {"neither installed", nullptr, nullptr, Expect::unavailable, {}},
  };
  // Rows differ in how a failing program is read. Once zenity passes its probe, a kill or an odd
  // status is a cancel, even with kdialog installed. For kdialog, status 1 is a cancel, but status
  // 2 or a kill means that no dialog was available.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubPrograms stubs;
    if (c.zenity) stubs.install("zenity", c.zenity);
    if (c.kdialog) stubs.install("kdialog", c.kdialog);
    // The approval set outlives a row. Without this, the grant for kind 9734 from the session row
    // would still be listed in the rows after it.
    approvals::clear();

    auto r = confirm_sign(9734, kSummary);
    switch (c.expect) {
      case Expect::once:
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, Approval::once);
        break;
      case Expect::session:
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, Approval::session);
        break;
      case Expect::cancelled:
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Signing cancelled by the user");
        break;
      case Expect::unavailable:
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(),
                  "Confirmation dialog not available on this system (neither zenity nor kdialog is "
                  "installed). The action was refused for your safety \u2014 install zenity or "
                  "kdialog, or approve actions in the desktop app after enabling one.");
        break;
    }
    // Only the session answer of the message dialog grants an approval.
    EXPECT_EQ(approvals::list(),
              c.expect == Expect::session ? std::vector<std::uint16_t>{9734}
                                          : std::vector<std::uint16_t>{});

    // Reduces each recorded call to its program name, which checks the order of programs apart
    // from their arguments.
    std::vector<std::string> run;
    for (const auto& call : stubs.calls()) run.push_back(call.at(0));
    EXPECT_EQ(run, c.programs_run);
    auto calls = stubs.calls();
    if (!calls.empty() && calls[0][0] == "zenity") {
      EXPECT_EQ(calls[0], (std::vector<std::string>{"zenity", "--version"}));
    }
    // The row where the probe fails and kdialog takes over also has two calls, but its second is
    // kdialog, which the next check covers.
    if (calls.size() == 2 && calls[1][0] == "zenity") {
      EXPECT_EQ(calls[1], zenity_dialog_argv(kSummary));
    }
    if (!calls.empty() && calls.back()[0] == "kdialog") {
      EXPECT_EQ(calls.back(), kdialog_argv(kSummary));
    }
  }
  // Leaves the shared approval set empty for the tests that follow.
  approvals::clear();
}

TEST(SignerConfirm, DialogArgumentsShowTheSummaryAsPlainText) {
  const std::string summary = "Update your profile (name: <span size=\"99999\">a</span> & \\n).\n\nok";
  // With --no-markup the summary goes in unchanged: tags, quotes, the ampersand and the backslash
  // stay as they are.
  EXPECT_EQ(zenity_dialog_argv(summary),
            (std::vector<std::string>{
                "zenity", "--question", "--title=Sorvalines \u2014 confirm signing",
                "--icon-name=dialog-warning", "--no-markup",
                "--text=" + summary,
                "--ok-label=Approve", "--cancel-label=Cancel",
                "--extra-button=Approve for this session", "--default-cancel"}));
  // Here the text is wrapped in qt tags, so it is escaped first and each newline becomes a br tag.
  // The backslash followed by n is two ordinary characters and stays as it is.
  EXPECT_EQ(kdialog_argv(summary),
            (std::vector<std::string>{
                "kdialog", "--yesno",
                "<qt>Update your profile (name: &lt;span size=&quot;99999&quot;&gt;a&lt;/span&gt; "
                "&amp; \\n).<br><br>ok</qt>",
                "--title", "Sorvalines \u2014 confirm signing", "--yes-label", "Approve",
                "--no-label", "Cancel"}));
}

TEST(SignerConfirm, NulBytesDoNotCutTheSummaryShort) {
  // The length is given because a string built from a bare literal would stop at the NUL. 16
  // characters, two newlines, "hi", the NUL, "there", two newlines and the last 44 characters make
  // 72.
  const std::string summary("Post a new note:\n\nhi\0there\n\nApprove only actions you actually asked for.", 72);
  // Program arguments end at their first NUL, so it is replaced by the visible symbol U+2400;
  // otherwise the user would be shown just the text up to "hi". Element 5 is the --text argument.
  EXPECT_EQ(zenity_dialog_argv(summary)[5],
            "--text=Post a new note:\n\nhi\u2400there\n\nApprove only actions you actually asked for.");
  EXPECT_EQ(kdialog_argv(summary)[2],
            "<qt>Post a new note:<br><br>hi\u2400there<br><br>Approve only actions you actually asked "
            "for.</qt>");
}

TEST(SignerConfirm, ArgumentsNeverPassThroughAShell) {
  // A summary full of shell syntax reaches the program as one argument.
  StubPrograms stubs;
  stubs.install("zenity", std::string(kProbeOk) + "exit 0");
  // Holds command substitution in both forms, separators, a pipe and both kinds of quote. If a
  // shell read it, the first part would create the file checked for at the end.
  const std::string nasty = "$(touch /tmp/sorv-pwned) `id` ; rm -rf / | && \"'";
  ASSERT_TRUE(confirm_sign(1, nasty).ok());
  auto calls = stubs.calls();
  // One call is the probe and the other is the dialog.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1][5], "--text=" + nasty);
  EXPECT_FALSE(std::filesystem::exists("/tmp/sorv-pwned"));
}

TEST(SignerConfirm, DialogProgramsInheritOnlyTheStandardStreams) {
  // A descriptor left open without close-on-exec (a relay socket, a pipe end)
  // must not live on in the dialog while it is shown.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A fixed, high number lets the stub look for this very descriptor. dup2 leaves the copy without
  // close-on-exec, so it would survive into a program unless it is closed on purpose.
  constexpr int kStray = 57;
  ASSERT_EQ(::dup2(fds[1], kStray), kStray);
  StubPrograms stubs;
  // The stub prints those of the four numbers that are open in its own process. It needs no probe
  // prefix, because run_program is called directly here.
  stubs.install("zenity",
                "for fd in 0 1 2 57; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; exit 0");
  const ProgramOutcome out = run_program({"zenity", "--list-fds"}, true);
  ::close(kStray);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(out.started && out.exited);
  // The missing 57 is the point of the test; 0, 1 and 2 show that the listing itself works.
  EXPECT_EQ(out.output, "0 1 2 ");
}

TEST(SignerConfirm, KeyExportQuestion) {
  const std::string npub = "npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m";
  // Keeps the first 12 characters and the last 8, joined by three dots: "npub1sg6plzp" and
  // "3q0uf63m".
  EXPECT_EQ(shortened_npub(npub), "npub1sg6plzp...3q0uf63m");
  EXPECT_EQ(reveal_text(npub),
            "Show the secret key of npub1sg6plzp...3q0uf63m? Anyone who sees it can act as this account.");
  const std::string text = reveal_text(npub);
  // Unlike the signing dialog there is no extra button, so an export cannot be approved for the
  // session.
  EXPECT_EQ(zenity_reveal_argv(text),
            (std::vector<std::string>{"zenity", "--question", "--title=Sorvalines \u2014 reveal secret key",
                                      "--icon-name=dialog-warning", "--no-markup", "--text=" + text,
                                      "--ok-label=Reveal", "--cancel-label=Cancel", "--default-cancel"}));
  EXPECT_EQ(kdialog_reveal_argv(text),
            (std::vector<std::string>{"kdialog", "--yesno", "<qt>" + text + "</qt>", "--title",
                                      "Sorvalines \u2014 reveal secret key", "--yes-label", "Reveal",
                                      "--no-label", "Cancel"}));

  // The decision: only "Reveal" passes; a label printed by some other
  // button, a closed window or a kill is a cancel; no program refuses.
  const std::string probe_ok = kProbeOk;
  struct Case {
    const char* what;
    // A string rather than a pointer, because the rows build their scripts by joining the probe
    // prefix to the dialog part.
    std::string zenity;  // empty: not installed
    const char* kdialog;
    // The "other label" row exits 0 and is still a cancel, so any output voids the status. The
    // "killed" row has an approving kdialog at hand, so falling back after zenity was opened would
    // show up as a reveal.
    const char* error;  // nullptr: revealed
  } cases[] = {
      {"zenity reveal", probe_ok + "exit 0", nullptr, nullptr},
      {"zenity cancel", probe_ok + "exit 1", nullptr, "Key export cancelled by the user"},
      {"zenity other label", probe_ok + "echo 'Approve for this session'; exit 0", nullptr,
       "Key export cancelled by the user"},
      {"zenity killed", probe_ok + "kill -9 $$", "exit 0", "Key export cancelled by the user"},
      {"kdialog yes", "", "exit 0", nullptr},
      {"kdialog no", "", "exit 1", "Key export cancelled by the user"},
      {"kdialog exit 3", "", "exit 3", kNoDialogText.data()},
      {"none", "", nullptr, kNoDialogText.data()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubPrograms stubs;
    if (!c.zenity.empty()) stubs.install("zenity", c.zenity);
    if (c.kdialog) stubs.install("kdialog", c.kdialog);
    approvals::clear();
    auto r = confirm_export(npub);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
    EXPECT_EQ(approvals::list(), std::vector<std::uint16_t>{}) << "no session approval from this dialog";
  }
}

namespace {

// Shared between the test and its timer callback: it counts the ticks seen while a dialog is open
// and keeps how many programs were ended.
struct Ticker {
  int ticks = 0;
  int end_after = 0;  // ticks before the programs are ended (0: never)
  std::size_t ended = 0;
};

}  // namespace

TEST(SignerConfirm, DialogsAreWaitedForInANestedMainLoop) {
  // While a dialog is open the main loop keeps running (the window paints);
  // ending the waiting programs (the window closes) is the user's "Cancel",
  // whichever dialog program is open.
  const std::string held = "exec /bin/sleep 30";
  struct Row {
    const char* what;
    const char* zenity;
    const char* kdialog;
    bool export_question;
    std::string_view text;
  };
  // The probe has to answer at once, so just the dialog call is held open. The kdialog rows use
  // the bare sleep, as there is no probe to answer.
  const std::string z_held = std::string(kProbeOk) + held;
  const Row rows[] = {
      {"zenity signing", z_held.c_str(), nullptr, false, kCancelledText},
      {"kdialog signing", nullptr, held.c_str(), false, kCancelledText},
      {"zenity key export", z_held.c_str(), nullptr, true, kExportCancelledText},
      {"kdialog key export", nullptr, held.c_str(), true, kExportCancelledText},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    StubPrograms stubs;
    if (r.zenity) stubs.install("zenity", r.zenity);
    if (r.kdialog) stubs.install("kdialog", r.kdialog);
    Ticker ticker{.end_after = 5};
    // The timer fires only while a GLib main loop runs. The test starts none, so every tick proves
    // that the confirm call runs one while it waits.
    const guint source = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto& t = *static_cast<Ticker*>(data);
          // The count is raised before it is compared, so the programs are ended once, on the
          // fifth tick, about 100 ms in. Later ticks just count on.
          if (++t.ticks == t.end_after) t.ended = end_waiting_programs();
          return G_SOURCE_CONTINUE;
        },
        &ticker);
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    if (r.export_question) {
      // 5 + 58 makes 63 characters, the length of a real npub.
      auto answer = confirm_export("npub1" + std::string(58, 'q'));
      ASSERT_FALSE(answer.ok());
      error = answer.error();
    } else {
      auto answer = confirm_sign(1, kSummary);
      ASSERT_FALSE(answer.ok());
      error = answer.error();
    }
    // The callback holds a pointer to this row's ticker, so the timer has to go before the ticker
    // does.
    g_source_remove(source);
    EXPECT_EQ(error, r.text);
    EXPECT_GE(ticker.ticks, 5);
    // The probe has already finished by then, so the dialog is the one program left to end.
    EXPECT_EQ(ticker.ended, 1u);
    // The stub would sleep for 30 seconds, so staying under 20 shows that the wait was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(end_waiting_programs(), 0u);  // nothing is left waiting
  }
}

TEST(SignerConfirm, NestedWaitReadsTheAnswerOfAProgramThatExits) {
  StubPrograms stubs;
  // Nothing ends this program from outside: the label it printed must still be read after it has
  // exited.
  stubs.install("zenity", std::string(kProbeOk) + "echo 'Approve for this session'; exit 1");
  auto answer = confirm_sign(3, kSummary);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, Approval::session);
  // The session answer granted kind 3, which would otherwise stay approved for later tests.
  approvals::clear();
}
