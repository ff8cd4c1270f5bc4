// The nine DJ styles of a band-split fade and their names, stored and short.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::djstyles {

// Declaration order is the order styles are listed in; the value is the
// number stored in a byte.
enum class DjStyle : std::uint8_t {
  Smooth,       // bass swap in the middle, B's highs lead
  Drop,         // B's highs tease in, B drops in at three quarters
  EchoOut,      // A pulses out, B rises band by band
  FilterSweep,  // A loses its bands from the bottom up, B gains them likewise
  Backspin,     // the two seconds before the cut play backwards
  DoubleDrop,   // B enters at 60 %, A is gone at 85 %
  BeatMash,     // B's mids and highs over A, lows swapped at half-way
  PowerDown,    // A slows to a stop, silence, B spins up
  ScratchCut,   // A and B chopped against each other beat by beat
};

inline constexpr DjStyle kAllStyles[] = {DjStyle::Smooth,      DjStyle::Drop,      DjStyle::EchoOut,
                                         DjStyle::FilterSweep, DjStyle::Backspin,  DjStyle::DoubleDrop,
                                         DjStyle::BeatMash,    DjStyle::PowerDown, DjStyle::ScratchCut};

// "Smooth", "Drop", "EchoOut", "FilterSweep", "Backspin", "DoubleDrop",
// "BeatMash", "PowerDown", "ScratchCut": the names stored in profiles and
// transition records.
std::string_view text(DjStyle style);
// The style named by exactly one of those texts (case-sensitive); nullopt
// for any other text.
std::optional<DjStyle> style_from_text(std::string_view text);

// The short names the page asks for a style by, in the same order:
// "smooth", "drop", "echo", "filter", "backspin", "doubledrop", "beatmash",
// "powerdown", "scratchcut".
std::string_view short_text(DjStyle style);
// The style of exactly one of those short names (case-sensitive); nullopt
// for any other text.
std::optional<DjStyle> style_from_short_text(std::string_view text);

}  // namespace engine::djstyles
