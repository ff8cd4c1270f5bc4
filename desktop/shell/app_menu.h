// The menu bar that stands in for the platform's default application menu:
// Corvane (Quit), Edit (Undo, Redo, Cut, Copy, Paste, Select All), View
// (Full Screen), Window (Minimize, Close), with their usual shortcuts.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace desktop::shell {

// Installs the menu bar, the "app.quit" action and the shortcuts on `app`.
// Main thread.
void install_app_menu(GtkApplication* app);

// Adds the window actions the menu names to `window`: the edit commands act
// on `view`, which must live as long as the window.  Main thread.
void add_window_actions(GtkApplicationWindow* window, WebKitWebView* view);

}  // namespace desktop::shell
