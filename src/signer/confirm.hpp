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

enum class Approval { once, session };

// The argument vectors of the two dialogs for a summary text. The summary is
// shown as plain text: zenity gets --no-markup, kdialog gets the text
// escaped inside a rich-text wrapper so nothing in it can be read as markup.
std::vector<std::string> zenity_dialog_argv(std::string_view summary);
std::vector<std::string> kdialog_argv(std::string_view summary);

// Asks the user; "Approve for this session" also adds the kind to the
// session approvals. Blocks until the dialog ends (no time-out).
Result<Approval> confirm_sign(std::uint16_t kind, std::string_view summary,
                              const ProgramRunner& run = run_program);

}  // namespace sorv::signer
