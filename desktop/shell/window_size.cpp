/*
 * Caps a GTK window's default and minimum sizes to a monitor's work area before handing both to
 * GTK.
 */
#include "desktop/shell/window_size.h"

#include <algorithm>

namespace desktop::shell {
namespace {

// Each side is cut on its own, so the proportions can change: 1200 × 900 in an area of 1366 × 728
// becomes 1200 × 728.
WindowSize fit_to_area(WindowSize wanted, WindowSize area) {
  return {std::min(wanted.width, area.width), std::min(wanted.height, area.height)};
}

}  // namespace

void set_window_size(GtkWindow* window, WindowSize size, WindowSize minimum) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    const WindowSize usable{area.width, area.height};
    size = fit_to_area(size, usable);
    // The minimum is cut as well, since one larger than the area would force the window back past
    // it.
    minimum = fit_to_area(minimum, usable);
  }
  gtk_window_set_default_size(window, size.width, size.height);
  GdkGeometry hints{};
  hints.min_width = minimum.width;
  hints.min_height = minimum.height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

}  // namespace desktop::shell
