// Identities of stored records: a prefix, random base-36 characters and the time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvale {

/// `prefix` + 8 random base-36 characters + the current time in milliseconds in base 36.
std::string newRecordId(std::string_view prefix);
/// `prefix` + 8 characters from `random` + `millis` in base 36; the deterministic core
/// of `newRecordId`.
std::string makeId(std::string_view prefix, std::uint64_t random, std::int64_t millis);

}  // namespace kvale
