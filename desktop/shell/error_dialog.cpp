#include "desktop/shell/error_dialog.h"

#include <gtk/gtk.h>

namespace desktop::shell {

void show_error_dialog(const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "Corvane cannot start");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Corvane");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the display see the dialog go before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace desktop::shell
