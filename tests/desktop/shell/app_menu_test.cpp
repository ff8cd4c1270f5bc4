// The menu bar as Linux programs lay it out, read back from the menu model
// and the application's shortcuts, and the About dialog's version.
#include "desktop/shell/app_menu.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "desktop/shell/gobject_ptr.h"

namespace desktop::shell {
namespace {

// Gives an empty string when the item lacks the attribute or holds it with a type other than a
// string. GLib hands back an allocated copy, so it is moved into a std::string and freed here.
std::string attribute(GMenuModel* model, int item, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, item, name, "s", &value)) return {};
  std::string text = value;
  g_free(value);
  return text;
}

// "label -> action [accel]" for each item of a submenu; the shortcuts are
// read only with a display, which GTK needs to name keys.
std::vector<std::string> items(GtkApplication* app, GMenuModel* menu, bool with_accels) {
  std::vector<std::string> out;
  for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    const std::string action = attribute(menu, i, G_MENU_ATTRIBUTE_ACTION);
    std::string line = attribute(menu, i, G_MENU_ATTRIBUTE_LABEL) + " -> " + action;
    if (with_accels) {
      // The array belongs to the caller and ends with a null entry. An action without a shortcut
      // yields an array whose first entry is already null, so its line gets no brackets. Only the
      // first shortcut is compared; further ones would go unnoticed.
      gchar** accels = gtk_application_get_accels_for_action(app, action.c_str());
      if (accels[0] != nullptr) line += std::string(" [") + accels[0] + "]";
      g_strfreev(accels);
    }
    out.push_back(line);
  }
  return out;
}

// Without a display the shortcuts are left out of the comparison.
std::string strip_accels(const std::string& line, bool with_accels) {
  // "_Quit -> app.quit [<Primary>q]" becomes "_Quit -> app.quit". A line without " [" makes find
  // return npos, and substr then keeps the whole line.
  return with_accels ? line : line.substr(0, line.find(" ["));
}

std::vector<std::string> expected(bool with_accels, std::initializer_list<std::string> lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(strip_accels(line, with_accels));
  return out;
}

TEST(AppMenu, FileEditViewHelpWithTheirShortcuts) {
  // Returns false instead of ending the program when no display can be opened, so the labels and
  // action names are still checked on a headless machine.
  const bool with_accels = gtk_init_check(nullptr, nullptr);
  // Non-unique keeps registration from negotiating over the application id, so another running
  // instance cannot turn this one into a remote.
  GObjectPtr<GtkApplication> app(gtk_application_new("com.corvane.menutest", G_APPLICATION_NON_UNIQUE));
  if (with_accels) {
    // Registering runs the application's startup, which comes before the actions and shortcuts are
    // installed on it.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app.get()), nullptr, nullptr));
    install_app_menu(app.get(), {"Corvane", "0.4.2", "com.corvane.app"});
  }
  GObjectPtr<GMenu> menu_bar(new_menu_bar("Corvane"));
  GMenuModel* bar = G_MENU_MODEL(menu_bar.get());
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> menus;
  for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) {
    titles.push_back(attribute(bar, i, G_MENU_ATTRIBUTE_LABEL));
    // The link comes back as a reference the caller owns, hence the GObjectPtr.
    GObjectPtr<GMenuModel> submenu(g_menu_model_get_item_link(bar, i, G_MENU_LINK_SUBMENU));
    menus.push_back(items(app.get(), submenu.get(), with_accels));
  }
  // Has to be an ASSERT: menus grows in step with titles, and with fewer than four entries the
  // indexing below would read past the end.
  ASSERT_EQ(titles, (std::vector<std::string>{"_File", "_Edit", "_View", "_Help"}));
  EXPECT_EQ(menus[0], expected(with_accels, {"_Quit -> app.quit [<Primary>q]"}));
  EXPECT_EQ(menus[1], expected(with_accels, {
                                                "_Undo -> win.undo [<Primary>z]",
                                                "_Redo -> win.redo [<Primary><Shift>z]",
                                                "Cu_t -> win.cut [<Primary>x]",
                                                "_Copy -> win.copy [<Primary>c]",
                                                "_Paste -> win.paste [<Primary>v]",
                                                "Select _All -> win.select-all [<Primary>a]",
                                            }));
  EXPECT_EQ(menus[2], expected(with_accels, {
                                                "Zoom _In -> win.zoom-in [<Primary>plus]",
                                                "Zoom _Out -> win.zoom-out [<Primary>minus]",
                                                "_Actual Size -> win.zoom-reset [<Primary>0]",
                                                "_Full Screen -> win.fullscreen [F11]",
                                            }));
  // About has no shortcut, so its line is the same with and without a display.
  EXPECT_EQ(menus[3], expected(with_accels, {"_About Corvane -> app.about"}));
  // The actions exist only if install_app_menu ran, which the branch above does only with a
  // display.
  if (with_accels) {
    EXPECT_TRUE(g_action_map_lookup_action(G_ACTION_MAP(app.get()), "about"));
    EXPECT_TRUE(g_action_map_lookup_action(G_ACTION_MAP(app.get()), "quit"));
  }
}

TEST(AppMenu, AboutShowsTheNameAndVersion) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkWidget* dialog = new_about_dialog({"Corvane", "0.4.2", "com.corvane.app"}, nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(dialog)), "Corvane");
  EXPECT_STREQ(gtk_about_dialog_get_version(GTK_ABOUT_DIALOG(dialog)), "0.4.2");
  // GTK keeps its own reference to a toplevel window, so the dialog lives until it is destroyed
  // explicitly.
  gtk_widget_destroy(dialog);
}

}  // namespace
}  // namespace desktop::shell
