/*
 * Filters the context menu just before WebKit shows it: a signal handler strips the navigation
 * items and tidies the separators, then suppresses the menu if nothing remains.
 */
#include "desktop/shell/context_menu.h"

#include <algorithm>
#include <array>

namespace desktop::shell {
namespace {

constexpr std::array kNavigation = {
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
};

bool is_navigation(WebKitContextMenuItem* item) {
  // Items are compared by stock action, not by label, so translated labels make no difference.
  return std::ranges::find(kNavigation, webkit_context_menu_item_get_stock_action(item)) != kNavigation.end();
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  remove_navigation_items(menu);
  return webkit_context_menu_get_n_items(menu) == 0;  // true: show nothing
}

}  // namespace

void remove_navigation_items(WebKitContextMenu* menu) {
  // Walks a copy of the list, as removing an item changes the menu's own.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_item = false;  // a kept item precedes, so a separator may follow
  // The last separator kept, with no kept item after it yet. In Copy, separator, Reload,
  // separator, Paste, the first separator waits here, Reload and the second separator are removed,
  // and Paste confirms the first.
  WebKitContextMenuItem* pending_separator = nullptr;
  for (GList* at = items; at != nullptr; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item || pending_separator != nullptr) {
        webkit_context_menu_remove(menu, item);
      } else {
        pending_separator = item;
      }
    } else if (is_navigation(item)) {
      webkit_context_menu_remove(menu, item);
    } else {
      after_item = true;
      pending_separator = nullptr;
    }
  }
  // No kept item followed, so the separator would trail: Copy, separator, Reload ends as Copy
  // alone.
  if (pending_separator != nullptr) webkit_context_menu_remove(menu, pending_separator);
  // Frees only the copied list's nodes; the items belong to the menu.
  g_list_free(items);
}

void keep_context_menus_to_editing(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace desktop::shell
