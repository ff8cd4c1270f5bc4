#include "desktop/shell/startup_notice.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace desktop::shell {

void end_launch_feedback() {
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  if (id == nullptr || *id == '\0' || !gtk_init_check(nullptr, nullptr)) return;
  // GDK took the launch id from the environment when it opened the display.
  gdk_notify_startup_complete();
  gdk_display_flush(gdk_display_get_default());
}

}  // namespace desktop::shell
