// The signing confirmation: a native three-button message dialog (drawn by
// zenity) when zenity answers its version probe, else a kdialog yes/no
// dialog. A missing or broken dialog program refuses the signing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "signer/program.hpp"

namespace sorv::signer {

inline constexpr std::string_view kDialogTitle = "Sorvalines \u2014 confirm signing";
inline constexpr std::string_view kApproveLabel = "Approve";
inline constexpr std::string_view kApproveSessionLabel = "Approve for this session";
inline constexpr std::string_view kCancelLabel = "Cancel";
inline constexpr std::string_view kCancelledText = "Signing cancelled by the user";
inline constexpr std::string_view kNoDialogText =
    "Confirmation dialog not available on this system (neither zenity nor kdialog is installed). "
    "The action was refused for your safety \u2014 install zenity or kdialog, or approve actions "
    "in the desktop app after enabling one.";

// The question asked before a secret key leaves the secret store.
inline constexpr std::string_view kRevealTitle = "Sorvalines \u2014 reveal secret key";
inline constexpr std::string_view kRevealLabel = "Reveal";
inline constexpr std::string_view kExportCancelledText = "Key export cancelled by the user";

enum class Approval { once, session };

// The argument vectors of the two dialogs for a summary text. The summary is
// shown as plain text: zenity gets --no-markup, kdialog gets the text
// escaped inside a rich-text wrapper so nothing in it can be read as markup.
std::vector<std::string> zenity_dialog_argv(std::string_view summary);
std::vector<std::string> kdialog_argv(std::string_view summary);

// Asks the user; "Approve for this session" also adds the kind to the
// session approvals. Waits until the dialog ends (no time-out); a dialog
// ended by end_waiting_programs() (the window closes) is a cancel.
Result<Approval> confirm_sign(std::uint16_t kind, std::string_view summary,
                              const ProgramRunner& run = run_program_nested);

// "npub1" and its next 7 characters, "...", and its last 8 characters.
std::string shortened_npub(std::string_view npub);
// "Show the secret key of <npub, shortened>? Anyone who sees it can act as this account."
std::string reveal_text(std::string_view npub);

// The argument vectors of the key-export question: "Reveal" and "Cancel",
// Cancel the default, no session answer; the text shown as plain text as in
// the signing dialogs.
std::vector<std::string> zenity_reveal_argv(std::string_view text);
std::vector<std::string> kdialog_reveal_argv(std::string_view text);

// Asks whether the secret key of the account `npub` may be shown, with the
// same programs and probe as confirm_sign. Succeeds only on "Reveal"; any
// other answer is kExportCancelledText; without a working dialog program it
// refuses with kNoDialogText. Blocks until the dialog ends.
Result<void> confirm_export(std::string_view npub, const ProgramRunner& run = run_program_nested);

}  // namespace sorv::signer
