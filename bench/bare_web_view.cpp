// The baseline of the window start-up benchmark: a GTK window of 1200 x 800
// holding one WebKit web view with WebKit's defaults, on a trivial page of
// three tab buttons (what the benchmark waits for), loaded once the window
// is shown.  Nothing else: no scheme, no bridge, no library.
//
//   bare_web_view [--no-gl]   --no-gl: composite without GL, as the program
//                             does where GL is drawn by the CPU
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title></head><body>"
    "<nav><button role=\"tab\">One</button><button role=\"tab\">Two</button><button role=\"tab\">Three</button></nav>"
    "</body></html>";

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  const bool no_gl = argc > 1 && std::string_view(argv[1]) == "--no-gl";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  if (no_gl) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_main();
  return 0;
}
