#include "desktop/shell/window_requests.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include "platform/single_instance.h"

namespace desktop::shell {
namespace {

gboolean on_requests(gint fd, GIOCondition, gpointer app) {
  if (platform::take_instance_requests(fd) == 0) return G_SOURCE_CONTINUE;
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(app));
  if (windows == nullptr) return G_SOURCE_CONTINUE;
  GtkWindow* window = GTK_WINDOW(g_list_last(windows)->data);  // the list is newest first
  // X window managers refuse to focus a window on a request without a time
  // (focus stealing); the request comes from the user's launch just now.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
  } else {
    gtk_window_present(window);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

guint watch_window_requests(int request_fd, GtkApplication* app) {
  return g_unix_fd_add(request_fd, G_IO_IN, on_requests, app);
}

}  // namespace desktop::shell
