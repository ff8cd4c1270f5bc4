/*
 * Checks that each style's stored name and short name convert back to that style, and that neither
 * lookup accepts the other's spelling.
 */
#include "engine/mixing/dj_style.h"

#include <gtest/gtest.h>

#include <string_view>

namespace engine::djstyles {
namespace {

TEST(DjStyleNames, EachStyleHasOneStoredAndOneShortNameThatReadBackToIt) {
  struct Case {
    DjStyle style;
    std::string_view text;
    std::string_view short_text;
  };
  // Mostly the short name is the stored one in lower case; EchoOut and FilterSweep are cut to
  // "echo" and "filter", so lower-casing cannot replace the table.
  const Case cases[] = {
      {DjStyle::Smooth, "Smooth", "smooth"},
      {DjStyle::Drop, "Drop", "drop"},
      {DjStyle::EchoOut, "EchoOut", "echo"},
      {DjStyle::FilterSweep, "FilterSweep", "filter"},
      {DjStyle::Backspin, "Backspin", "backspin"},
      {DjStyle::DoubleDrop, "DoubleDrop", "doubledrop"},
      {DjStyle::BeatMash, "BeatMash", "beatmash"},
      {DjStyle::PowerDown, "PowerDown", "powerdown"},
      {DjStyle::ScratchCut, "ScratchCut", "scratchcut"},
  };
  // Fails when a style is added to kAllStyles without a row here, which the loop alone would not
  // notice.
  ASSERT_EQ(std::size(cases), std::size(kAllStyles));
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.style), c.text);
    EXPECT_EQ(short_text(c.style), c.short_text);
    EXPECT_EQ(style_from_text(c.text), c.style) << c.text;
    EXPECT_EQ(style_from_short_text(c.short_text), c.style) << c.short_text;
  }
  // Each table answers only its own names, case and all.
  EXPECT_EQ(style_from_text("echo"), std::nullopt);
  EXPECT_EQ(style_from_short_text("EchoOut"), std::nullopt);
  EXPECT_EQ(style_from_short_text("Echo"), std::nullopt);
  EXPECT_EQ(style_from_short_text("none"), std::nullopt);
}

}  // namespace
}  // namespace engine::djstyles
