/*
 * Finds out whether OpenGL is drawn by the CPU, cheapest test first. The device folder is searched
 * by name, and only when a device turns up is a GL context made on a hidden window to read the
 * renderer's name.
 */
#include "desktop/shell/gl_renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <system_error>

namespace desktop::shell {

bool has_gl_device(const std::filesystem::path& dev) {
  std::error_code ec;
  if (std::filesystem::exists(dev / "nvidiactl", ec)) return true;
  // A missing "dri" folder sets ec, so the loop ends before its first step and the answer is
  // false.
  for (std::filesystem::directory_iterator it(dev / "dri", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return false;
}

bool gl_renders_in_software() {
  if (!has_gl_device()) return true;
  // A GL context needs a realised window; this one is never shown.
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_realize(probe);
  bool software = false;
  // Realizing is tried only after creation succeeded, so at most one of the two calls fills this
  // in.
  GError* error = nullptr;
  if (GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error)) {
    if (gdk_gl_context_realize(context, &error)) {
      gdk_gl_context_make_current(context);
      const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
      const std::string_view name = renderer ? renderer : "";
      software =
          name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos || name.find("swrast") != name.npos;
      gdk_gl_context_clear_current();
    }
    g_object_unref(context);
  }
  g_clear_error(&error);
  gtk_widget_destroy(probe);
  return software;
}

}  // namespace desktop::shell
