/*
 * Converts styles to and from their two names through one constant table, indexed by enum value
 * one way and searched linearly the other.
 */
#include "engine/mixing/dj_style.h"

#include <array>

namespace engine::djstyles {
namespace {

// Each style's two names, in kAllStyles order.
struct Names {
  std::string_view text;
  std::string_view short_text;
};

// A missing row would still compile and leave empty names.
constexpr std::array<Names, std::size(kAllStyles)> kNames = {{
    {"Smooth", "smooth"},
    {"Drop", "drop"},
    {"EchoOut", "echo"},
    {"FilterSweep", "filter"},
    {"Backspin", "backspin"},
    {"DoubleDrop", "doubledrop"},
    {"BeatMash", "beatmash"},
    {"PowerDown", "powerdown"},
    {"ScratchCut", "scratchcut"},
}};

// The enum value is the row index, unchecked: PowerDown is 7 and reads the eighth row.
const Names& names_of(DjStyle style) { return kNames[static_cast<std::size_t>(style)]; }

}  // namespace

// The view points at a string literal, so it never dangles.
std::string_view text(DjStyle style) { return names_of(style).text; }

std::optional<DjStyle> style_from_text(std::string_view text) {
  for (DjStyle style : kAllStyles) {
    if (names_of(style).text == text) return style;
  }
  return std::nullopt;
}

std::string_view short_text(DjStyle style) { return names_of(style).short_text; }

// "echo" gives EchoOut, but "echoout" matches no row and gives nullopt.
std::optional<DjStyle> style_from_short_text(std::string_view text) {
  for (DjStyle style : kAllStyles) {
    if (names_of(style).short_text == text) return style;
  }
  return std::nullopt;
}

}  // namespace engine::djstyles
