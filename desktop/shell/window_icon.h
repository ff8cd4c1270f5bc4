// The window's icon: the program's icon from the icon theme, where an
// installed program finds it, else the picture embedded among the page
// files, where the page's build renders it, so a program that is not
// installed (run from its build folder) carries its icon too.
#pragma once

#include <span>
#include <string_view>

#include <gtk/gtk.h>

#include "desktop/shell/page_files.h"

namespace desktop::shell {

// Where the page's build puts the 256 × 256 icon.
inline constexpr std::string_view kWindowIconPath = "/icons/corvane-256.png";

// The icon decoded from `files`, a new reference the caller owns; null when
// the files hold no icon or it cannot be decoded.  Safe from any thread.
GdkPixbuf* load_window_icon(std::span<const PageFile> files);

// The sizes in pixels the window carries its icon at, as window managers
// and task bars show it.  X takes a window property in one request, at most
// 65 535 32-bit words where the server has no big requests, and GDK leaves
// out silently an icon that does not fit: a 256 px one alone takes 65 538
// words, these sizes together about 24 700.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128};

// Gives `window` the pictures of `icon_name` from the default icon theme at
// kWindowIconSizes (scaled from the sizes the theme has), the ones that
// load; else `fallback` (may be null: no icon) scaled to those sizes.  A
// theme can list an icon it cannot deliver (a stale icon cache after an
// uninstall, a file that does not decode), so what counts is what loads.
// Main thread.
void set_window_icon(GtkWindow* window, const char* icon_name, GdkPixbuf* fallback);

}  // namespace desktop::shell
