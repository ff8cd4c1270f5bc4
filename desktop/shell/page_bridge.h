// The page's bridge: the script the shell puts into every page before the
// page's own scripts run (`window.__CORVANE__`), and the native end of its
// message channel, which routes each request: named commands to the command
// handler, whole-file reads and writes through the page's file scope, and
// the save and folder dialogs, whose chosen paths join that scope.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "desktop/shell/command_call.h"
#include "desktop/shell/events.h"
#include "desktop/shell/file_scope.h"

namespace desktop::shell {

class PageReply;

class PageBridge {
 public:
  // `scope` limits the page's file access and must outlive the bridge;
  // `events` is handed to every command; `parent_window` gives the window
  // dialogs belong to (may return null).
  PageBridge(CommandHandler handler, FileScope& scope, EventSink events, std::function<GtkWindow*()> parent_window);

  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Adds the bridge script and the message channel to `manager`, shared by
  // every web view of the shell.  The bridge must outlive `manager`.  Main
  // thread.
  void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(const std::string& message, std::shared_ptr<const PageReply> reply);

  CommandHandler handler_;
  FileScope& scope_;
  EventSink events_;
  std::function<GtkWindow*()> parent_window_;
};

}  // namespace desktop::shell
