// The page's context menu without the web view's navigation: Back, Forward,
// Stop and Reload would leave or reload the page and lose the user's work
// in it, and the "open in new window" items would open windows the program
// does not have.  Editing items (Cut, Copy, Paste, Select All, spelling in
// text fields) stay.
#pragma once

#include <webkit2/webkit2.h>

namespace desktop::shell {

// Removes the navigation items from `menu`, and the separators that are
// left leading, trailing or doubled.  Main thread.
void remove_navigation_items(WebKitContextMenu* menu);

// Shows `view`'s context menus without their navigation items, and none at
// all when nothing is left.  Main thread.
void keep_context_menus_to_editing(WebKitWebView* view);

}  // namespace desktop::shell
