/*
 * Puts the signing and key-export questions to the user through an external dialog program and
 * reads the answer from its exit status and output. Both questions start with a version probe of
 * zenity, whose outcome selects the zenity or the kdialog arguments. Programs are started only
 * through the given runner. Success needs a specific answer; other outcomes are refusals. The
 * session answer also adds to the shared approvals store.
 */
#include "signer/confirm.hpp"

#include "signer/approvals.hpp"

namespace sorv::signer {
namespace {

// Program arguments end at a NUL byte, which would hide the rest of the
// summary (the warning included); show it as the NUL symbol instead.
std::string argument_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      out += "\u2400";
    } else {
      out += c;
    }
  }
  return out;
}

// kdialog guesses whether a text is rich text; the summary is therefore
// always given as rich text whose characters are all escaped.
std::string rich_text_literal(std::string_view text) {
  // "a<b" becomes "<qt>a&lt;b</qt>".
  std::string out = "<qt>";
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // Rich text folds a bare newline into a space, so line breaks need a tag.
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  out += "</qt>";
  return out;
}

// Without a newline, `end` is npos and the whole text is taken. Removing the line ending lets a
// printed button label compare equal: "Approve\r\n" gives "Approve".
std::string first_line(std::string_view text) {
  auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

// The summary is joined to its option with "=", so one that begins with dashes is still read as
// text. --default-cancel keeps a stray Enter from approving.
std::vector<std::string> zenity_dialog_argv(std::string_view summary) {
  return {"zenity",
          "--question",
          "--title=" + std::string(kDialogTitle),
          "--icon-name=dialog-warning",
          "--no-markup",
          "--text=" + argument_text(summary),
          "--ok-label=" + std::string(kApproveLabel),
          "--cancel-label=" + std::string(kCancelLabel),
          "--extra-button=" + std::string(kApproveSessionLabel),
          "--default-cancel"};
}

// A yes/no dialog has two buttons, so this path offers no session approval. NUL bytes are replaced
// before the escaping adds its wrapper.
std::vector<std::string> kdialog_argv(std::string_view summary) {
  return {"kdialog",
          "--yesno",
          rich_text_literal(argument_text(summary)),
          "--title",
          std::string(kDialogTitle),
          "--yes-label",
          std::string(kApproveLabel),
          "--no-label",
          std::string(kCancelLabel)};
}

// Up to 20 characters (12 + 8) the text is returned whole, as the two ends would otherwise meet or
// overlap. A 63-character key shrinks to 12 + 3 + 8 = 23.
std::string shortened_npub(std::string_view npub) {
  if (npub.size() <= 20) return std::string(npub);
  return std::string(npub.substr(0, 12)) + "..." + std::string(npub.substr(npub.size() - 8));
}

std::string reveal_text(std::string_view npub) {
  return "Show the secret key of " + shortened_npub(npub) + "? Anyone who sees it can act as this account.";
}

std::vector<std::string> zenity_reveal_argv(std::string_view text) {
  return {"zenity",
          "--question",
          "--title=" + std::string(kRevealTitle),
          "--icon-name=dialog-warning",
          "--no-markup",
          "--text=" + argument_text(text),
          "--ok-label=" + std::string(kRevealLabel),
          "--cancel-label=" + std::string(kCancelLabel),
          "--default-cancel"};
}

std::vector<std::string> kdialog_reveal_argv(std::string_view text) {
  return {"kdialog",
          "--yesno",
          rich_text_literal(argument_text(text)),
          "--title",
          std::string(kRevealTitle),
          "--yes-label",
          std::string(kRevealLabel),
          "--no-label",
          std::string(kCancelLabel)};
}

Result<void> confirm_export(std::string_view npub, const ProgramRunner& run) {
  const std::string text = reveal_text(npub);
  const ProgramOutcome probe = run({"zenity", "--version"}, true);
  // Checked before the exit status: an ended probe must not fall through and open a kdialog
  // window.
  if (probe.ended) return fail(std::string(kExportCancelledText));
  if (probe.started && probe.exited && probe.exit_code == 0) {
    const ProgramOutcome answer = run(zenity_reveal_argv(text), true);
    // Only the OK button ("Reveal") exits 0 without printing a label.
    if (answer.started && answer.exited && answer.exit_code == 0 && first_line(answer.output).empty()) {
      return ok();
    }
    // Once the probe has succeeded kdialog is not tried, so a zenity dialog that crashes or fails
    // to start also counts as cancelled.
    return fail(std::string(kExportCancelledText));
  }
  // kdialog's answer lies in its exit status alone; its output is not looked at.
  const ProgramOutcome answer = run(kdialog_reveal_argv(text), false);
  if (answer.ended) return fail(std::string(kExportCancelledText));
  if (answer.started && answer.exited) {
    if (answer.exit_code == 0) return ok();
    // Status 1 is the "Cancel" button. Another status, a failed start or an abnormal end is
    // reported as no dialog being available.
    if (answer.exit_code == 1) return fail(std::string(kExportCancelledText));
  }
  return fail(std::string(kNoDialogText));
}

// The session store is written but not consulted here; a caller that wants to skip the question
// for an approved kind has to check it first.
Result<Approval> confirm_sign(std::uint16_t kind, std::string_view summary,
                              const ProgramRunner& run) {
  const ProgramOutcome probe = run({"zenity", "--version"}, true);
  // A dialog ended because the window closes counts as the user's "Cancel".
  if (probe.ended) return fail(std::string(kCancelledText));
  if (probe.started && probe.exited && probe.exit_code == 0) {
    const ProgramOutcome answer = run(zenity_dialog_argv(summary), true);
    if (answer.started && answer.exited) {
      // OK prints nothing and exits 0; the extra button prints its label
      // and exits 1; Cancel and closing the window exit 1 silently.
      const std::string label = first_line(answer.output);
      // Both conditions matter: status 0 with unexpected output is not taken as approval, and
      // status 1 with no output is a cancel.
      if (answer.exit_code == 0 && label.empty()) return Approval::once;
      if (label == kApproveSessionLabel) {
        // Recorded before returning, so approvals::contains(kind) is already true when the caller
        // sees the answer.
        approvals::add(kind);
        return Approval::session;
      }
    }
    return fail(std::string(kCancelledText));
  }

  const ProgramOutcome answer = run(kdialog_argv(summary), false);
  if (answer.ended) return fail(std::string(kCancelledText));
  if (answer.started && answer.exited) {
    // "Yes" covers this one signing, and nothing is stored.
    if (answer.exit_code == 0) return Approval::once;
    if (answer.exit_code == 1) return fail(std::string(kCancelledText));
  }
  return fail(std::string(kNoDialogText));
}

}  // namespace sorv::signer
