/*
 * Decodes a PNG held in memory into a pixbuf, and fills a GTK window's icon list from theme
 * pictures or, when none load, from scaled copies of a fallback pixbuf. The fallback is only read,
 * so its reference stays with the caller.
 */
#include "desktop/shell/window_icon.h"

#include "desktop/shell/gobject_ptr.h"

namespace desktop::shell {

GdkPixbuf* load_window_icon(std::span<const PageFile> files) {
  auto png = read_page_file(files, kWindowIconPath);
  if (!png) return nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  const bool wrote =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
  // A loader must be closed whatever happened, or it complains when freed.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!wrote || !closed) return nullptr;
  GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns this pixbuf and drops its reference when it is freed on return, so the
  // caller's result needs a reference of its own.
  return icon != nullptr ? GDK_PIXBUF(g_object_ref(icon)) : nullptr;
}

void set_window_icon(GtkWindow* window, const char* icon_name, GdkPixbuf* fallback) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  GList* icons = nullptr;
  for (const int size : kWindowIconSizes) {
    GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, icon_name, size, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
    if (icon != nullptr) icons = g_list_append(icons, icon);
  }
  // One loaded theme picture is enough to skip the fallback; the two sources are not mixed.
  if (icons == nullptr && fallback != nullptr) {
    for (const int size : kWindowIconSizes) {
      GdkPixbuf* icon = gdk_pixbuf_scale_simple(fallback, size, size, GDK_INTERP_HYPER);
      if (icon != nullptr) icons = g_list_append(icons, icon);
    }
  }
  if (icons == nullptr) return;
  gtk_window_set_icon_list(window, icons);
  // The window keeps its own references to the pictures, so the list and the references gathered
  // here are released.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace desktop::shell
