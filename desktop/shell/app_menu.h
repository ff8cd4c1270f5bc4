// The menu bar that stands in for the platform's default application menu,
// laid out as Linux programs lay theirs out: File (Quit), Edit (Undo, Redo,
// Cut, Copy, Paste, Select All), View (Zoom In, Zoom Out, Actual Size, Full
// Screen) and Help (About), with their usual shortcuts.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace desktop::shell {

// What Help › About shows.
struct AboutInfo {
  std::string name;       // "Corvane"
  std::string version;    // "major.minor.micro"
  std::string icon_name;  // the theme's icon of the program
};

// Installs the menu bar, the "app.quit" and "app.about" actions and the
// shortcuts on `app`.  Main thread.
void install_app_menu(GtkApplication* app, const AboutInfo& about);

// The menu bar's model, a new reference the caller owns; `name` is the
// program's, for Help › About.  Any thread.
GMenu* new_menu_bar(const std::string& name);

// Adds the window actions the menu names to `window`: the edit and zoom
// commands act on `view`, which must live as long as the window.  Main
// thread.
void add_window_actions(GtkApplicationWindow* window, WebKitWebView* view);

// A new About dialog for `about`, over `parent` (may be null); the caller
// shows it and destroys it.  Main thread.
GtkWidget* new_about_dialog(const AboutInfo& about, GtkWindow* parent);

}  // namespace desktop::shell
