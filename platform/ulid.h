// ULIDs: 128-bit identifiers that sort by their creation time, written as
// 26 characters of Crockford's base 32 (digits and upper-case letters
// without I, L, O and U).  The first 48 bits are the milliseconds since
// 1970-01-01 UTC, the other 80 are random.
//
// Thread rules: pure apart from the clock and the system's random source;
// safe from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// The random part of a ULID.
using UlidRandom = std::array<std::uint8_t, 10>;

// The text form of the ULID made of unix_millis (only its low 48 bits
// count; a time before 1970 counts as 0) and random, big-endian.
std::string format_ulid(std::uint64_t unix_millis, const UlidRandom& random);

// A new ULID at `now`, its random part drawn from the system's random
// source (getrandom).  Two ULIDs made in the same millisecond differ in
// their random part; their order is then by chance.
std::string new_ulid(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace platform
