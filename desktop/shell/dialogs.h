// The native dialogs the page may open: save, folder, and the message, ask
// and confirm boxes.  All are modal to the window and answer
// asynchronously.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace desktop::shell {

struct FileFilter {
  std::string name;                     // "WAV audio"
  std::vector<std::string> extensions;  // {"wav"}: without the dot, matched in any case
};

struct SaveDialogOptions {
  // Where to start: an existing folder, a full file path (its folder and
  // name), or a bare file name.  Without an existing folder in it the
  // dialog starts in dialog_start_folder() (dialog_folder.h).
  std::optional<std::string> default_path;
  std::optional<std::string> title;
  std::optional<FileFilter> filter;
};

struct FolderDialogOptions {
  std::optional<std::string> default_path;  // an existing folder to start in, else dialog_start_folder()
  std::optional<std::string> title;
};

// The chosen path, or nullopt when the user cancelled.
using DialogDone = std::function<void(std::optional<std::string> path)>;

// Shows the save dialog; replacing an existing file is confirmed in it.
// `done` runs on the main thread.  A chosen path that is not valid UTF-8
// counts as cancelled, with a "[Corvane] " line on standard error.  Main
// thread.
void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options, DialogDone done);

// Shows the folder-choosing dialog; otherwise as show_save_dialog.
void show_folder_dialog(GtkWindow* parent, const FolderDialogOptions& options, DialogDone done);

enum class MessageKind { Info, Warning, Error };

// Info for a missing or unknown kind text; "warning" and "error" otherwise.
// Pure.
MessageKind message_kind(const std::optional<std::string>& kind);

struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
};

enum class MessageButtons {
  Ok,        // a message: answers true when closed
  YesNo,     // ask: true for Yes
  OkCancel,  // confirm: true for OK
};

// Shows a message box with `buttons`; `done` runs on the main thread with
// true for the affirmative button, false for the other one or when the box
// is closed otherwise.  Main thread.
void show_message_dialog(GtkWindow* parent, const MessageDialogOptions& options, MessageButtons buttons,
                         std::function<void(bool)> done);

// The glob that matches the extension in any letter case ("wav" ->
// "*.[wW][aA][vV]"); empty for an extension holding glob characters.  Pure.
std::string extension_pattern(const std::string& extension);

}  // namespace desktop::shell
