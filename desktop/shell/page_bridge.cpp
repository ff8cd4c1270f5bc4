#include "desktop/shell/page_bridge.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/shell/dialogs.h"
#include "desktop/shell/file_access.h"
#include "desktop/shell/gobject_ptr.h"
#include "desktop/shell/main_thread.h"
#include "desktop/shell/page_protocol.h"

namespace desktop::shell {
namespace {

using nlohmann::json;

constexpr const char* kChannel = "corvane";

// Runs in every top-level page before its own scripts.  Keeps the event
// listeners; `emit` is how the native side delivers events.
constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__CORVANE__) return;
  const channel = window.webkit.messageHandlers.corvane;
  const listeners = new Map();
  const bridge = {
    post(message) {
      return channel.postMessage(JSON.stringify(message));
    },
    listen(event, callback) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => callback(payload);
      set.add(entry);
      return () => set.delete(entry);
    },
    emit(event, payload) {
      for (const callback of [...(listeners.get(event) || [])]) {
        try {
          callback(payload);
        } catch (err) {
          console.error(err);
        }
      }
    },
  };
  Object.defineProperty(window, '__CORVANE__', { value: Object.freeze(bridge) });
})();)JS";

std::optional<std::string> optional_text(const json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string ok_envelope(const json& value) {
  return json{{"ok", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Holds the page's reply handle; answers and releases it on the main
// thread only, wherever the last copy of the holder dies.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageReply() {
    run_on_main([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // Answers with a JSON envelope text.  Main thread.
  void send(const std::string& envelope) const {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_, envelope.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

PageBridge::PageBridge(CommandHandler handler, FileScope& scope, EventSink events,
                       std::function<GtkWindow*()> parent_window)
    : handler_(std::move(handler)), scope_(scope), events_(std::move(events)), parent_window_(std::move(parent_window)) {}

void PageBridge::install(WebKitUserContentManager* manager) {
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto page_reply = std::make_shared<const PageReply>(reply, jsc_value_get_context(message));
  GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  if (!text) {
    page_reply->send(error_envelope("malformed bridge request"));
    return TRUE;
  }
  static_cast<PageBridge*>(self)->handle(text.get(), std::move(page_reply));
  return TRUE;
}

void PageBridge::handle(const std::string& message, std::shared_ptr<const PageReply> reply_to) {
  auto answer = [reply_to](const std::string& envelope) { reply_to->send(envelope); };
  const json request = json::parse(message, nullptr, false);
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) {
    answer(error_envelope("malformed bridge request"));
    return;
  }
  const std::string op = request["op"].get<std::string>();

  if (op == "invoke") {
    const auto name = optional_text(request, "name");
    if (!name) {
      answer(error_envelope("malformed bridge request"));
      return;
    }
    const auto args = request.find("args");
    std::string args_json =
        args == request.end() || args->is_null() ? "{}" : args->dump(-1, ' ', false, json::error_handler_t::replace);
    Reply reply([answer](Reply::Result result) {
      run_on_main([answer, envelope = reply_envelope(result)] { answer(envelope); });
    });
    bool known = false;
    try {
      known = handler_(CommandCall{*name, std::move(args_json), reply, events_});
    } catch (const std::exception& failure) {
      reply(std::unexpected(std::string(failure.what())));
      return;
    }
    if (!known) reply(std::unexpected("Command " + *name + " not found"));
    return;
  }

  if (op == "read_text_file" || op == "read_file" || op == "write_text_file" || op == "write_file") {
    const auto path_text = optional_text(request, "path");
    const auto contents = optional_text(request, op == "write_file" ? "base64" : "contents");
    const bool writes = op == "write_text_file" || op == "write_file";
    if (!path_text || (writes && !contents)) {
      answer(error_envelope("malformed bridge request"));
      return;
    }
    auto path = scope_.resolve(*path_text);
    if (!path) {
      answer(error_envelope(path.error()));
      return;
    }
    std::string data;
    if (op == "write_text_file") {
      data = *contents;
    } else if (op == "write_file") {
      const std::string& base64 = *contents;
      gsize length = 0;
      GCharPtr bytes(reinterpret_cast<char*>(g_base64_decode(base64.c_str(), &length)));
      data.assign(bytes.get() != nullptr ? bytes.get() : "", length);
    }
    auto envelope = std::make_shared<std::string>();
    run_in_background(
        [envelope, op, path = *path, data = std::move(data)] {
          if (op == "read_text_file" || op == "read_file") {
            auto contents = read_whole_file(path);
            if (!contents) {
              *envelope = error_envelope(contents.error());
            } else if (op == "read_text_file") {
              *envelope = ok_envelope(*contents);
            } else {
              // Bytes travel as base64: the reply channel carries JSON values only.
              GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(contents->data()), contents->size()));
              *envelope = ok_envelope(std::string(base64.get()));
            }
          } else {
            auto written = write_whole_file(path, data);
            *envelope = written ? ok_envelope(nullptr) : error_envelope(written.error());
          }
        },
        [envelope, answer] { answer(*envelope); });
    return;
  }

  if (op == "save_dialog" || op == "folder_dialog") {
    auto done = [this, answer, folder = op == "folder_dialog"](std::optional<std::string> path) {
      if (path) {
        folder ? scope_.allow_folder(*path) : scope_.allow_file(*path);
      }
      answer(ok_envelope(path ? json(*path) : json(nullptr)));
    };
    GtkWindow* parent = parent_window_();
    if (op == "folder_dialog") {
      show_folder_dialog(parent, {optional_text(request, "defaultPath"), optional_text(request, "title")}, done);
      return;
    }
    SaveDialogOptions options{optional_text(request, "defaultPath"), optional_text(request, "title"), std::nullopt};
    const auto filter = request.find("filter");
    if (filter != request.end() && filter->is_object()) {
      FileFilter chosen;
      chosen.name = optional_text(*filter, "name").value_or("");
      if (const auto extensions = filter->find("extensions"); extensions != filter->end() && extensions->is_array()) {
        for (const json& extension : *extensions) {
          if (extension.is_string()) chosen.extensions.push_back(extension.get<std::string>());
        }
      }
      options.filter = std::move(chosen);
    }
    show_save_dialog(parent, options, done);
    return;
  }

  answer(error_envelope("unknown bridge request: " + op));
}

}  // namespace desktop::shell
