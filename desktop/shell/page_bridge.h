// The page's bridge: the script the shell puts into the app's page before
// the page's own scripts run (`window.__CORVANE__`), and the native end of its
// message channel, which routes each request: named commands to the command
// handler; file requests through the page's file scope (a text file's
// whole text or its lines, whole-file writes, exists, make folder, list
// folder; a file's bytes are read through the app's scheme instead,
// uri_scheme.h, so they travel without any text encoding); the save
// and folder dialogs, whose chosen paths join that scope; and the message,
// ask and confirm boxes.
//
// The window's thread only skims a request (page_request.h): command
// arguments go to the handler as the page's text, and file contents are
// decoded on the thread that reads or writes the file.
//
// WebKit opens the message channel itself to every document of a view; no
// other document ever holds the page's rights because the window shows no
// other page (navigation.h) and the scheme serves local files only as data
// that cannot run as a page or a script (uri_scheme.h).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "desktop/shell/command_call.h"
#include "desktop/shell/dialogs.h"
#include "desktop/shell/events.h"
#include "desktop/shell/file_access.h"
#include "desktop/shell/file_scope.h"

namespace desktop::shell {

struct PageRequest;

// The text of a page message; nullopt when the page posted something other
// than a string.  Main thread.
std::optional<std::string> message_text(JSCValue* message);

class PageBridge {
 public:
  // Receives the answer to one request: a JSON envelope text (see
  // page_protocol.h).  Called once, on the main thread.
  using Answer = std::function<void(const std::string& envelope)>;

  // `scope` limits the page's file access and must outlive the bridge;
  // `events` is handed to every command; `parent_window` gives the window
  // dialogs belong to (may return null); `write_check`, when set, is asked
  // before every file write and folder made (write_text_file, write_file,
  // mkdir), after the scope.
  PageBridge(CommandHandler handler, FileScope& scope, EventSink events, std::function<GtkWindow*()> parent_window,
             WriteCheck write_check = {});

  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Adds the bridge script and the message channel to `manager`, shared by
  // every web view of the shell.  The bridge must outlive `manager`.  Main
  // thread.
  void install(WebKitUserContentManager* manager);

  // Routes one request, the text of a page message, and answers it exactly
  // once through `answer`.  Returns as soon as the request is handed on:
  // commands answer from their own threads, files are read and written in
  // the background, dialogs answer when closed.  Main thread.
  void receive(std::string message, Answer answer);

 private:
  // The whole message, kept alive for as long as its request is handled.
  using Message = std::shared_ptr<const std::string>;
  using Operation = void (PageBridge::*)(const PageRequest&, const Message&, const Answer&);

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);

  // One per operation of the request's "op".
  void invoke(const PageRequest& request, const Message& message, const Answer& answer);
  void read_text_file(const PageRequest& request, const Message& message, const Answer& answer);
  void write_text_file(const PageRequest& request, const Message& message, const Answer& answer);
  void write_file(const PageRequest& request, const Message& message, const Answer& answer);
  void save_dialog(const PageRequest& request, const Message& message, const Answer& answer);
  void folder_dialog(const PageRequest& request, const Message& message, const Answer& answer);
  void read_text_file_lines(const PageRequest& request, const Message& message, const Answer& answer);
  void exists(const PageRequest& request, const Message& message, const Answer& answer);
  void mkdir(const PageRequest& request, const Message& message, const Answer& answer);
  void read_dir(const PageRequest& request, const Message& message, const Answer& answer);
  void message_dialog(const PageRequest& request, const Message& message, const Answer& answer);
  void ask_dialog(const PageRequest& request, const Message& message, const Answer& answer);
  void confirm_dialog(const PageRequest& request, const Message& message, const Answer& answer);

  // Runs `work` on the request's path, once the page's scope has resolved
  // it, in the background; its envelope is the answer.
  void on_path(const PageRequest& request, std::function<std::string(const std::filesystem::path&)> work,
               const Answer& answer);
  void show_message(const PageRequest& request, MessageButtons buttons, const Answer& answer);

  // Writes `data` (the raw field holding the file's contents, a view into
  // `message`) in the background once `decode` has turned it into bytes.
  void write(const PageRequest& request, const Message& message, std::string_view data,
             std::optional<std::string> (*decode)(std::string_view raw), const Answer& answer);
  // Answers a dialog's chosen path (null when cancelled), which first joins
  // the page's scope.
  DialogDone dialog_done(bool folder, const Answer& answer);

  CommandHandler handler_;
  FileScope& scope_;
  EventSink events_;
  std::function<GtkWindow*()> parent_window_;
  WriteCheck write_check_;
};

}  // namespace desktop::shell
