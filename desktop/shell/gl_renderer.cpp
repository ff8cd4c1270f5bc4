#include "desktop/shell/gl_renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <string_view>

namespace desktop::shell {

bool gl_renders_in_software() {
  // A GL context needs a realised window; this one is never shown.
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_realize(probe);
  bool software = false;
  GError* error = nullptr;
  if (GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error)) {
    if (gdk_gl_context_realize(context, &error)) {
      gdk_gl_context_make_current(context);
      const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
      const std::string_view name = renderer ? renderer : "";
      software = name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos ||
                 name.find("swrast") != name.npos;
      gdk_gl_context_clear_current();
    }
    g_object_unref(context);
  }
  g_clear_error(&error);
  gtk_widget_destroy(probe);
  return software;
}

}  // namespace desktop::shell
