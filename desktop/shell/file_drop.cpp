#include "desktop/shell/file_drop.h"

#include <gtk/gtk.h>

#include <iostream>

#include "desktop/shell/gobject_ptr.h"

namespace desktop::shell {
namespace {

struct DropState {
  std::function<void(const DropEvent&)> report;
  bool inside = false;         // a file drag is over the view
  bool dropped = false;        // its "drag-leave" is the prelude of a drop
  bool awaiting_data = false;  // the drop's data has been asked for
};

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of files from another program; drags from inside the page have the
// view as their source widget.
bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!is_file_drag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (!state->inside) {
    state->inside = true;
    state->report({"enter", {}});
    state->report({"over", {}});
  }
  return TRUE;
}

constexpr const char* kStateKey = "corvane-drop-state";

// Idle callback; `data` is a reference to the view, so its state is alive.
gboolean report_leave_unless_dropped(gpointer data) {
  auto* state = static_cast<DropState*>(g_object_get_data(G_OBJECT(data), kStateKey));
  if (state == nullptr) return G_SOURCE_REMOVE;
  if (!state->dropped && !state->inside) state->report({"leave", {}});
  state->dropped = false;
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->inside || !is_file_drag(context)) return;
  state->inside = false;
  // GTK sends "drag-leave" just before "drag-drop" too; wait for the main
  // loop to tell the two apart.
  g_idle_add_full(G_PRIORITY_DEFAULT, report_leave_unless_dropped, g_object_ref(widget), g_object_unref);
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!is_file_drag(context)) return FALSE;
  state->dropped = true;
  state->awaiting_data = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                      guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->awaiting_data) return;
  state->awaiting_data = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");

  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = list; *uri != nullptr; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  state->report({"drop", dropped_paths(uris)});
}

void delete_state(gpointer data) { delete static_cast<DropState*>(data); }

// The host part of a file URI names this machine when it is absent, empty,
// "localhost" or this machine's own name.
bool names_this_machine(const char* host) {
  if (host == nullptr || *host == '\0') return true;
  return g_ascii_strcasecmp(host, "localhost") == 0 || g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

}  // namespace

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    GError* raw_error = nullptr;
    gchar* raw_host = nullptr;
    GCharPtr path(g_filename_from_uri(uri.c_str(), &raw_host, &raw_error));
    GCharPtr host(raw_host);
    GErrorPtr error(raw_error);
    if (!path) continue;  // not a file URI
    // A file on another machine: the same path here would be some other file.
    if (!names_this_machine(host.get())) {
      std::cerr << "[Corvane] dropped file skipped: it is on another machine: " << uri << "\n";
      continue;
    }
    if (!g_utf8_validate(path.get(), -1, nullptr)) {
      std::cerr << "[Corvane] dropped file skipped: its path is not valid UTF-8: " << uri << "\n";
      continue;
    }
    paths.emplace_back(path.get());
  }
  return paths;
}

void accept_file_drops(WebKitWebView* view, std::function<void(const DropEvent&)> report) {
  auto* state = new DropState{std::move(report)};
  // The state lives as long as the view.
  g_object_set_data_full(G_OBJECT(view), kStateKey, state, delete_state);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), state);
}

}  // namespace desktop::shell
