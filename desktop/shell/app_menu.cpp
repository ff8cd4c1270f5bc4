#include "desktop/shell/app_menu.h"

#include <string>

#include "desktop/shell/gobject_ptr.h"

namespace desktop::shell {
namespace {

struct EditAction {
  const char* action;   // window action name
  const char* label;
  const char* command;  // WebKit editing command
  const char* accel;
};

constexpr EditAction kEditActions[] = {
    {"undo", "_Undo", WEBKIT_EDITING_COMMAND_UNDO, "<Primary>z"},
    {"redo", "_Redo", WEBKIT_EDITING_COMMAND_REDO, "<Primary><Shift>z"},
    {"cut", "Cu_t", WEBKIT_EDITING_COMMAND_CUT, "<Primary>x"},
    {"copy", "_Copy", WEBKIT_EDITING_COMMAND_COPY, "<Primary>c"},
    {"paste", "_Paste", WEBKIT_EDITING_COMMAND_PASTE, "<Primary>v"},
    {"select-all", "Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL, "<Primary>a"},
};

void on_quit(GSimpleAction*, GVariant*, gpointer app) { g_application_quit(G_APPLICATION(app)); }

void on_edit(GSimpleAction* action, GVariant*, gpointer view) {
  const char* name = g_action_get_name(G_ACTION(action));
  for (const EditAction& edit : kEditActions) {
    if (g_strcmp0(edit.action, name) == 0) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), edit.command);
    }
  }
}

void on_fullscreen(GSimpleAction*, GVariant*, gpointer window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  const bool full = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  full ? gtk_window_unfullscreen(GTK_WINDOW(window)) : gtk_window_fullscreen(GTK_WINDOW(window));
}

void on_minimize(GSimpleAction*, GVariant*, gpointer window) { gtk_window_iconify(GTK_WINDOW(window)); }

void on_close(GSimpleAction*, GVariant*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

void add_action(GActionMap* map, const char* name, GCallback callback, gpointer data) {
  GObjectPtr<GSimpleAction> action(g_simple_action_new(name, nullptr));
  g_signal_connect(action.get(), "activate", callback, data);
  g_action_map_add_action(map, G_ACTION(action.get()));
}

void set_accel(GtkApplication* app, const char* action, const char* accel) {
  const char* accels[] = {accel, nullptr};
  gtk_application_set_accels_for_action(app, action, accels);
}

}  // namespace

void install_app_menu(GtkApplication* app) {
  add_action(G_ACTION_MAP(app), "quit", G_CALLBACK(on_quit), app);
  set_accel(app, "app.quit", "<Primary>q");
  set_accel(app, "win.fullscreen", "F11");
  set_accel(app, "win.minimize", "<Primary>m");
  set_accel(app, "win.close", "<Primary>w");

  GObjectPtr<GMenu> bar(g_menu_new());
  GObjectPtr<GMenu> corvane(g_menu_new());
  g_menu_append(corvane.get(), "_Quit Corvane", "app.quit");
  g_menu_append_submenu(bar.get(), "_Corvane", G_MENU_MODEL(corvane.get()));

  GObjectPtr<GMenu> edit(g_menu_new());
  for (const EditAction& action : kEditActions) {
    const std::string detailed = std::string("win.") + action.action;
    g_menu_append(edit.get(), action.label, detailed.c_str());
    set_accel(app, detailed.c_str(), action.accel);
  }
  g_menu_append_submenu(bar.get(), "_Edit", G_MENU_MODEL(edit.get()));

  GObjectPtr<GMenu> view(g_menu_new());
  g_menu_append(view.get(), "_Full Screen", "win.fullscreen");
  g_menu_append_submenu(bar.get(), "_View", G_MENU_MODEL(view.get()));

  GObjectPtr<GMenu> window(g_menu_new());
  g_menu_append(window.get(), "_Minimize", "win.minimize");
  g_menu_append(window.get(), "_Close", "win.close");
  g_menu_append_submenu(bar.get(), "_Window", G_MENU_MODEL(window.get()));

  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

void add_window_actions(GtkApplicationWindow* window, WebKitWebView* view) {
  GActionMap* map = G_ACTION_MAP(window);
  for (const EditAction& action : kEditActions) add_action(map, action.action, G_CALLBACK(on_edit), view);
  add_action(map, "fullscreen", G_CALLBACK(on_fullscreen), window);
  add_action(map, "minimize", G_CALLBACK(on_minimize), window);
  add_action(map, "close", G_CALLBACK(on_close), window);
}

}  // namespace desktop::shell
