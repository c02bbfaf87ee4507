// NIP-01 filters: reading a filter object and matching events against it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "nostr/event.hpp"

namespace sorv::nostr {

struct Filter {
  std::set<Bytes32> ids;          // empty: no condition
  std::set<Bytes32> authors;      // empty: no condition
  std::set<std::uint16_t> kinds;  // empty: no condition
  std::optional<std::uint64_t> since;
  std::optional<std::uint64_t> until;
  std::optional<std::uint64_t> limit;   // never examined by matches()
  std::optional<std::string> search;    // never examined by matches()
  // Tag conditions "#x": tag letter -> accepted first values.
  std::map<char, std::set<std::string>> tags;

  // Reads a NIP-01 filter object: "ids" and "authors" (arrays of 64 hex
  // digits), "kinds" (integers 0..65535), "since", "until", "limit"
  // (non-negative integers), "search" (string) and "#<letter>" (arrays of
  // strings). A member whose value is null counts as absent. Anything else
  // is an error whose text reads well after "unsupported filter: ", e.g.
  // "not a JSON object" or "unknown field \"foo\"".
  static Result<Filter> read(const nlohmann::json& value);

  // In this order, the first failure answers false: ids, authors, kinds,
  // since (inclusive), until (inclusive), then the tag conditions (the event
  // needs at least one tag, and each condition some tag named by its letter
  // whose first value is in the condition's set).
  bool matches(const Event& event) const;
};

}  // namespace sorv::nostr
