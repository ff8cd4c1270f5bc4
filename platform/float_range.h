// Where doubles stop having a 32-bit float of their own.
//
// Thread rules: a constant; safe from any thread.
#pragma once

namespace platform {

// The smallest magnitude that a double-to-float conversion rounds to
// infinity: the largest float plus half its last place.  Every double of
// smaller magnitude rounds to a finite float.
inline constexpr double kFloatOverflow = 0x1.ffffffp127;

}  // namespace platform
