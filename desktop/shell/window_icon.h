// The window's icon, taken from the embedded page files, where the page's
// build renders it, so the program carries its icon without being
// installed.
#pragma once

#include <span>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/shell/page_files.h"

namespace desktop::shell {

// Where the page's build puts the 256 × 256 icon.
inline constexpr std::string_view kWindowIconPath = "/icons/corvane-256.png";

// The icon decoded from `files`, a new reference the caller owns; null when
// the files hold no icon or it cannot be decoded.  Safe from any thread.
GdkPixbuf* load_window_icon(std::span<const PageFile> files);

}  // namespace desktop::shell
