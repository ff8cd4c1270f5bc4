// The page's context menu keeps its editing items and loses the web view's
// navigation, with no separator left dangling.
#include "desktop/shell/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace desktop::shell {
namespace {

using Action = WebKitContextMenuAction;
// Marks a separator in the case tables, so that a whole menu can be written and compared as a flat
// list of actions.
constexpr Action kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Builds a real menu from such a list. The caller owns the returned menu and must unref it; the
// items belong to the menu once appended.
WebKitContextMenu* menu_of(const std::vector<Action>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (Action action : actions) {
    webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                          : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

// The inverse of menu_of. The list still belongs to the menu, so it is walked but not freed.
// Separators are recognised by their own query and mapped back to kSeparator.
std::vector<Action> actions_of(WebKitContextMenu* menu) {
  std::vector<Action> out;
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    out.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                              : webkit_context_menu_item_get_stock_action(item));
  }
  return out;
}

TEST(ContextMenu, NavigationGoesEditingStays) {
  // shown is the menu before the call, kept is what must be left, in the same order.
  struct Case {
    const char* name;
    std::vector<Action> shown, kept;
  };
  // In the third case, dropping Back and Reload leaves Copy, separator, separator, Select All,
  // separator: the doubled separator has to collapse to one and the trailing one has to go. The
  // fourth starts with a separator, which must go as well, and loses the items that open a link or
  // image while keeping those that copy. The first loses everything, so an empty menu is a valid
  // result.
  const Case cases[] = {
      {"the page's own menu",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"selected text over navigation",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"a link and an image",
       {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitContextMenu* menu = menu_of(c.shown);
    // Edits the menu in place, so the same object is read back afterwards.
    remove_navigation_items(menu);
    EXPECT_EQ(actions_of(menu), c.kept);
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace desktop::shell
