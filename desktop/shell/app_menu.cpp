/*
 * Describes the menu bar, its shortcuts and the handlers behind them. Menu items and shortcuts
 * refer to actions by name: GTK looks up "app." names on the application and "win." names on the
 * window, so an item works only once an action of that name, without the prefix, has been added
 * there. One table feeds the Edit menu, its shortcuts and the window's editing actions, which
 * keeps the three in step. Installing the menu also stores a copy of the program's details on the
 * application, where the About handler reads them back.
 */
#include "desktop/shell/app_menu.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shell/gobject_ptr.h"

namespace desktop::shell {
namespace {

struct EditAction {
  const char* action;  // window action name
  // The underscore marks the next letter as the keyboard mnemonic.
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

// The page's zoom steps and bounds, as browsers have them.
constexpr double kZoomStep = 1.1;
// Zoom levels are factors of the actual size, so the bounds are 50% and 300%.
constexpr double kZoomMin = 0.5;
constexpr double kZoomMax = 3.0;

constexpr const char* kAboutKey = "corvane-about";  // the AboutInfo on the application

void on_quit(GSimpleAction*, GVariant*, gpointer app) { g_application_quit(G_APPLICATION(app)); }

void on_about(GSimpleAction*, GVariant*, gpointer app) {
  // Dereferenced below without a check, so install_app_menu must have stored it before this action
  // can run.
  const auto* about = static_cast<const AboutInfo*>(g_object_get_data(G_OBJECT(app), kAboutKey));
  GtkWidget* dialog = new_about_dialog(*about, gtk_application_get_active_window(GTK_APPLICATION(app)));
  // Runs a nested main loop until the dialog is answered; only then may it be destroyed.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// Serves every editing action: the activated action's bare name, such as "copy", picks the table
// row and so the WebKit command.
void on_edit(GSimpleAction* action, GVariant*, gpointer view) {
  const char* name = g_action_get_name(G_ACTION(action));
  for (const EditAction& edit : kEditActions) {
    if (g_strcmp0(edit.action, name) == 0) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), edit.command);
    }
  }
}

// Multiplies the current level, then clamps it: 1.0 goes to 1.1 and 1.21, while 2.9 would give
// 3.19 and stops at 3.0. One step out from there gives about 2.73, not 2.9.
void zoom_by(gpointer view, double factor) {
  const double level = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) * factor;
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), std::clamp(level, kZoomMin, kZoomMax));
}
void on_zoom_in(GSimpleAction*, GVariant*, gpointer view) { zoom_by(view, kZoomStep); }
void on_zoom_out(GSimpleAction*, GVariant*, gpointer view) { zoom_by(view, 1.0 / kZoomStep); }
void on_zoom_reset(GSimpleAction*, GVariant*, gpointer view) {
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
}

void on_fullscreen(GSimpleAction*, GVariant*, gpointer window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // Asks GDK for the state instead of keeping a flag, so changes made by the window manager count
  // too. A window not yet realized has no surface and is taken as not full screen.
  const bool full = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  full ? gtk_window_unfullscreen(GTK_WINDOW(window)) : gtk_window_fullscreen(GTK_WINDOW(window));
}

void add_action(GActionMap* map, const char* name, GCallback callback, gpointer data) {
  GObjectPtr<GSimpleAction> action(g_simple_action_new(name, nullptr));
  // The signal holds `data` as a bare pointer, so it must stay valid for as long as the action can
  // be activated.
  g_signal_connect(action.get(), "activate", callback, data);
  g_action_map_add_action(map, G_ACTION(action.get()));
}

void set_accels(GtkApplication* app, const char* action, std::initializer_list<const char*> accels) {
  // GTK expects a null-terminated array, which an initializer list is not, hence the copy.
  std::vector<const char*> list(accels);
  list.push_back(nullptr);
  gtk_application_set_accels_for_action(app, action, list.data());
}

// Appends `items` ({label, detailed action}) as the submenu `label`.
void add_submenu(GMenu* bar, const char* label, std::initializer_list<std::pair<const char*, const char*>> items) {
  GObjectPtr<GMenu> menu(g_menu_new());
  for (const auto& [item, action] : items) g_menu_append(menu.get(), item, action);
  g_menu_append_submenu(bar, label, G_MENU_MODEL(menu.get()));
}

}  // namespace

void install_app_menu(GtkApplication* app, const AboutInfo& about) {
  // The application owns this copy and deletes it when it is finalized or the key is set again, so
  // the caller's `about` may go at once.
  g_object_set_data_full(G_OBJECT(app), kAboutKey, new AboutInfo(about),
                         [](gpointer info) { delete static_cast<AboutInfo*>(info); });
  add_action(G_ACTION_MAP(app), "quit", G_CALLBACK(on_quit), app);
  add_action(G_ACTION_MAP(app), "about", G_CALLBACK(on_about), app);
  set_accels(app, "app.quit", {"<Primary>q"});
  // On many layouts plus is Shift with the equals key, so "equal" lets the shortcut work without
  // Shift.
  set_accels(app, "win.zoom-in", {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add"});
  set_accels(app, "win.zoom-out", {"<Primary>minus", "<Primary>KP_Subtract"});
  set_accels(app, "win.zoom-reset", {"<Primary>0", "<Primary>KP_0"});
  set_accels(app, "win.fullscreen", {"F11"});

  for (const EditAction& action : kEditActions) {
    set_accels(app, (std::string("win.") + action.action).c_str(), {action.accel});
  }
  GObjectPtr<GMenu> bar(new_menu_bar(about.name));
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

GMenu* new_menu_bar(const std::string& name) {
  GMenu* bar = g_menu_new();
  add_submenu(bar, "_File", {{"_Quit", "app.quit"}});

  GObjectPtr<GMenu> edit(g_menu_new());
  for (const EditAction& action : kEditActions) {
    g_menu_append(edit.get(), action.label, (std::string("win.") + action.action).c_str());
  }
  g_menu_append_submenu(bar, "_Edit", G_MENU_MODEL(edit.get()));

  add_submenu(bar, "_View",
              {{"Zoom _In", "win.zoom-in"},
               {"Zoom _Out", "win.zoom-out"},
               {"_Actual Size", "win.zoom-reset"},
               {"_Full Screen", "win.fullscreen"}});
  // Kept in a named string because the item list holds only its pointer, which must stay valid
  // through the call.
  const std::string about_label = "_About " + name;
  add_submenu(bar, "_Help", {{about_label.c_str(), "app.about"}});
  return bar;
}

void add_window_actions(GtkApplicationWindow* window, WebKitWebView* view) {
  GActionMap* map = G_ACTION_MAP(window);
  for (const EditAction& action : kEditActions) add_action(map, action.action, G_CALLBACK(on_edit), view);
  add_action(map, "zoom-in", G_CALLBACK(on_zoom_in), view);
  add_action(map, "zoom-out", G_CALLBACK(on_zoom_out), view);
  add_action(map, "zoom-reset", G_CALLBACK(on_zoom_reset), view);
  // Takes the window as its data, unlike the actions above, since its handler casts the pointer to
  // a GtkWindow.
  add_action(map, "fullscreen", G_CALLBACK(on_fullscreen), window);
}

GtkWidget* new_about_dialog(const AboutInfo& about, GtkWindow* parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* info = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(info, about.name.c_str());
  gtk_about_dialog_set_version(info, about.version.c_str());
  gtk_about_dialog_set_comments(info, "Blends two songs into one: finds and renders the transition between them.");
  // Where the theme lacks the icon, the window's own picture stands in.
  GdkPixbuf* window_icon = parent != nullptr ? gtk_window_get_icon(parent) : nullptr;
  // The theme's icon name is also the choice when there is no window picture to fall back on.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), about.icon_name.c_str()) || window_icon == nullptr) {
    gtk_about_dialog_set_logo_icon_name(info, about.icon_name.c_str());
  } else {
    gtk_about_dialog_set_logo(info, window_icon);
  }
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  }
  return dialog;
}

}  // namespace desktop::shell
