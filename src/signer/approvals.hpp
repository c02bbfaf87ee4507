// Process-wide stores of the signer: the kinds the user approved for the rest
// of the session and the log of recent signings. Each has its own lock, held
// only for the copy or update itself (never while a dialog is open).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorv::signer {

namespace approvals {

// True when the kind was approved for the session.
bool contains(std::uint16_t kind);
// Adds the kind (the "Approve for this session" answer).
void add(std::uint16_t kind);
// The approved kinds, ascending.
std::vector<std::uint16_t> list();
// Forgets every approval.
void clear();

}  // namespace approvals

namespace signed_log {

inline constexpr std::size_t kCapacity = 150;

struct SignedEntry {
  std::uint16_t kind = 0;
  std::uint64_t at = 0;  // Unix seconds when the entry was made
  std::string preview;   // first line of the event summary
};

// {"kind":…,"at":…,"preview":…} in this member order.
std::string to_json_text(const SignedEntry& entry);
nlohmann::ordered_json to_json(const SignedEntry& entry);

// Appends at the back and drops from the front beyond kCapacity.
void push(SignedEntry entry);
// The entries, newest first.
std::vector<SignedEntry> recent();
// Empties the log (tests).
void reset_for_tests();

}  // namespace signed_log

}  // namespace sorv::signer
