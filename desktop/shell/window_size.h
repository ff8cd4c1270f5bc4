// A window's size on the screen it opens on: a default size larger than the
// screen's usable part would put the page's lower controls out of reach.
#pragma once

#include <gtk/gtk.h>

namespace desktop::shell {

struct WindowSize {
  int width = 0;  // logical pixels
  int height = 0;
};

// Sets `window`'s default size to `size` and its minimum to `minimum`, each
// fitted to the work area (the monitor less panels and docks, in logical
// pixels, so at GDK_SCALE=2 half the device pixels) of the primary monitor,
// else the first one; unfitted when the display names no monitor.  Call
// before the window is shown.  Main thread.
void set_window_size(GtkWindow* window, WindowSize size, WindowSize minimum);

}  // namespace desktop::shell
