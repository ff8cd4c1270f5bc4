/*
 * Opens native GTK dialogs without blocking and reports each outcome through a callback. The
 * callback is kept on the heap and attached to its dialog, so that it lives until the response
 * arrives and is freed with the dialog. The two file dialogs share one path for showing and
 * answering, and both look for a start folder before they are shown; the message box has its own
 * response handler.
 */
#include "desktop/shell/dialogs.h"

#include <filesystem>
#include <iostream>

#include "desktop/shell/dialog_folder.h"
#include "desktop/shell/gobject_ptr.h"

namespace desktop::shell {
namespace fs = std::filesystem;
namespace {

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<DialogDone*>(data);
  std::optional<std::string> chosen;
  // Any other response, such as Cancel or closing the dialog, leaves `chosen` empty.
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    // File names on Linux are arbitrary bytes, so a path the user picked need not be UTF-8.
    if (path && g_utf8_validate(path.get(), -1, nullptr)) {
      chosen = path.get();
    } else if (path) {
      std::cerr << "[Corvane] chosen path ignored: it is not valid UTF-8\n";
    }
  }
  (*done)(std::move(chosen));
  // The reference taken in show(); the dialog and `done` go with it.
  g_object_unref(dialog);
}

void delete_done(gpointer data) { delete static_cast<DialogDone*>(data); }

// Takes over the caller's reference to `dialog`, which keeps it alive after this returns;
// on_response releases it.
void show(GtkFileChooserNative* dialog, DialogDone done) {
  auto* callback = new DialogDone(std::move(done));
  // Setting the data with a destroy function ties the callback's lifetime to the dialog; the
  // signal only borrows the pointer.
  g_object_set_data_full(G_OBJECT(dialog), "corvane-dialog-done", callback, delete_done);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), callback);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

bool is_folder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// A dialog whose caller named no existing folder starts in the music folder.
void start_in_music_folder(GtkFileChooser* chooser) {
  if (auto folder = dialog_start_folder()) gtk_file_chooser_set_current_folder(chooser, folder->c_str());
}

}  // namespace

std::string extension_pattern(const std::string& extension) {
  // Rejects path separators as well as glob characters; callers must skip the empty result.
  if (extension.empty() || extension.find_first_of("*?[]\\/") != std::string::npos) return {};
  std::string pattern = "*.";
  for (char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      // Digits and other characters have no second case and go in as they are: "mp3" becomes
      // "*.[mM][pP]3".
      pattern += c;
      continue;
    }
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    pattern += '[';
    pattern += lower;
    pattern += static_cast<char>(lower - 'a' + 'A');
    pattern += ']';
  }
  return pattern;
}

void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options, DialogDone done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.value_or("Save").c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

  bool folder_named = false;
  // With an existing /music, "/music/mix.wav" starts there with the name mix.wav filled in. A bare
  // "mix.wav", or a path in a folder that does not exist, keeps the name but leaves `folder_named`
  // false.
  if (options.default_path && !options.default_path->empty()) {
    const std::string& start = *options.default_path;
    const fs::path path(start);
    if (is_folder(start)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
      folder_named = true;
    } else {
      if (path.has_parent_path() && is_folder(path.parent_path().string())) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        folder_named = true;
      }
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    }
  }
  // Looked up only when needed, as dialog_start_folder waits for a child process.
  if (!folder_named) start_in_music_folder(chooser);
  if (options.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter->name.c_str());
    for (const std::string& extension : options.filter->extensions) {
      const std::string pattern = extension_pattern(extension);
      if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  show(dialog, std::move(done));
}

void show_folder_dialog(GtkWindow* parent, const FolderDialogOptions& options, DialogDone done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.value_or("Choose a folder").c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
  // Only a folder counts here: a path to a file is ignored, and its parent is not tried.
  if (options.default_path && is_folder(*options.default_path)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options.default_path->c_str());
  } else {
    start_in_music_folder(GTK_FILE_CHOOSER(dialog));
  }
  show(dialog, std::move(done));
}

MessageKind message_kind(const std::optional<std::string>& kind) {
  // An empty optional equals no string, so a missing kind falls through to Info. The comparison is
  // exact: "Warning" gives Info too.
  if (kind == "warning") return MessageKind::Warning;
  if (kind == "error") return MessageKind::Error;
  return MessageKind::Info;
}

void show_message_dialog(GtkWindow* parent, const MessageDialogOptions& options, MessageButtons buttons,
                         std::function<void(bool)> done) {
  const GtkMessageType type = options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                              : options.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                                                                   : GTK_MESSAGE_INFO;
  const GtkButtonsType shown = buttons == MessageButtons::YesNo      ? GTK_BUTTONS_YES_NO
                               : buttons == MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                     : GTK_BUTTONS_OK;
  // The text goes in as an argument, never as a format string.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, shown, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.value_or("Corvane").c_str());
  // Moved to the heap because the response comes after this function has returned.
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_object_set_data_full(G_OBJECT(dialog), "corvane-dialog-done", callback,
                         [](gpointer data) { delete static_cast<std::function<void(bool)>*>(data); });
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        (*static_cast<std::function<void(bool)>*>(data))(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      callback);
  gtk_widget_show(dialog);
}

}  // namespace desktop::shell
