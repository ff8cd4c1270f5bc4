// The text of a JSON number as Corvane writes it: the shortest decimal
// digits that read back as the value, in the notation platform/json.h
// describes ("0.0001", "1.0", "1000000000000000.0" while the decimal
// exponent lies in -4 … 15, otherwise "1e-05", "1.5e+16"), and "null" for
// NaN and the infinities.  These are the dump functions' number writers.
//
// Thread rules: pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace platform::json {

// The most bytes write_number writes for a 32-bit float.
inline constexpr std::size_t kFloatTextMax = 24;

// Appends the text of a 64-bit float.
void append_number(std::string& out, double v);
// Writes the text of a 32-bit float at `at`, which has room for
// kFloatTextMax bytes, and returns the end of it: the same bytes as
// appending the double that number(v) holds, without making that double.
char* write_number(char* at, float v);

}  // namespace platform::json
