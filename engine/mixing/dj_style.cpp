#include "engine/mixing/dj_style.h"

#include <array>

namespace engine::djstyles {
namespace {

constexpr std::array<std::string_view, std::size(kAllStyles)> kTexts = {
    "Smooth", "Drop", "EchoOut", "FilterSweep", "Backspin", "DoubleDrop", "BeatMash", "PowerDown", "ScratchCut"};

}  // namespace

std::string_view text(DjStyle style) { return kTexts[static_cast<std::size_t>(style)]; }

std::optional<DjStyle> style_from_text(std::string_view text) {
  for (DjStyle style : kAllStyles) {
    if (kTexts[static_cast<std::size_t>(style)] == text) return style;
  }
  return std::nullopt;
}

}  // namespace engine::djstyles
