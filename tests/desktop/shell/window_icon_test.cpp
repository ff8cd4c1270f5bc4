/*
 * Loads the window icon from a table of embedded page files, first the program's own, then an
 * empty one and one with unusable contents, to fix both the picture's form and the null result.
 */
#include "desktop/shell/window_icon.h"

#include <gtest/gtest.h>

#include <array>

#include "desktop/shell/gobject_ptr.h"

namespace desktop::shell {
namespace {

TEST(WindowIcon, TheProgramCarriesItsIconAmongThePageFiles) {
  GObjectPtr<GdkPixbuf> icon(load_window_icon(embedded_page_files()));
  ASSERT_TRUE(icon) << "no icon at " << kWindowIconPath;
  EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), 256);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon.get()));
}

TEST(WindowIcon, NoIconOrAnUndecodableOneGivesNone) {
  EXPECT_EQ(load_window_icon({}), nullptr);
  // A stored file that is not a PNG: "x" Brotli-compressed as one meta-block.
  static constexpr std::array<unsigned char, 5> kCompressedX = {0x0f, 0x00, 0x80, 0x78, 0x03};
  // The entry has the icon's own path, so it is found, and the null comes from decoding it.
  const PageFile files[] = {{kWindowIconPath, 1, kCompressedX}};
  EXPECT_EQ(load_window_icon(files), nullptr);
}

}  // namespace
}  // namespace desktop::shell
