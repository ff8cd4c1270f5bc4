/*
 * Carries JSON requests from the page's script to native operations and brings an envelope text
 * back. on_message wraps WebKit's reply handle in a shared PageReply; receive skims the text,
 * picks a member function by its op and passes it the answer callback. File operations go through
 * on_path, which resolves the path in the scope on the main thread and then works on a pool
 * thread, while dialogs widen that scope with what the user chose. The file work uses only
 * captured copies, not the bridge itself, and its answers return to the main thread before they
 * touch WebKit.
 */
#include "desktop/shell/page_bridge.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "desktop/shell/app_page_script.h"
#include "desktop/shell/dialogs.h"
#include "desktop/shell/file_access.h"
#include "desktop/shell/gobject_ptr.h"
#include "desktop/shell/main_thread.h"
#include "desktop/shell/page_protocol.h"
#include "desktop/shell/page_request.h"
#include "platform/json_scan.h"

namespace desktop::shell {
namespace {

using nlohmann::json;

// Must equal the messageHandlers name in the script below; install also uses it as the detail of
// the signal it connects.
constexpr const char* kChannel = "corvane";

// Runs in the app's page, and in no other document, before its own
// scripts.  Keeps the event listeners; `emit` is how the native side
// delivers events.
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

// The replace handler turns invalid UTF-8 into U+FFFD. The default handler would throw instead,
// for instance on a folder entry whose name is not UTF-8.
std::string ok_envelope(const json& value) {
  return json{{"ok", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string malformed() { return error_envelope("malformed bridge request"); }

// The answer to a file request: its value (null for none), or its error.
template <typename T>
std::string envelope(const std::expected<T, std::string>& result) {
  if (!result) return error_envelope(result.error());
  if constexpr (std::is_void_v<T>) {
    return ok_envelope(nullptr);
  } else {
    return ok_envelope(*result);
  }
}

// Whether `text` is base64 as the page's btoa writes it: the 64 letters in
// groups of four, the last group padded with "=".  GLib's decoder would
// skip any other character and decode what is left.
bool is_base64(std::string_view text) {
  // "TWE=" passes: its size is 4, its padding 1, and the three characters before it are letters.
  // "T===" fails, because at most two "=" count as padding and the one left over is no letter.
  // Empty text passes and stands for no bytes, so an empty file can be written.
  if (text.size() % 4 != 0) return false;
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    const bool letter =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!letter) return false;
  }
  return true;
}

// The bytes of a base64 field; nullopt when it is not a well-formed string
// of base64.
std::optional<std::string> decode_base64(std::string_view raw) {
  const auto base64 = platform::json::decode_string(raw);
  if (!base64 || !is_base64(*base64)) return std::nullopt;
  gsize length = 0;
  GCharPtr bytes(reinterpret_cast<char*>(g_base64_decode(base64->c_str(), &length)));
  // The length is given explicitly because the decoded bytes may contain zeros, where a plain C
  // string would end.
  return std::string(bytes.get() != nullptr ? bytes.get() : "", length);
}

// The write check's verdict on path; no check lets every write go ahead.
std::expected<void, std::string> checked(const WriteCheck& check, const std::filesystem::path& path) {
  if (!check) return {};
  return check(path);
}

}  // namespace

// Holds the page's reply handle; answers and releases it on the main
// thread only, wherever the last copy of the holder dies.
class PageReply {
 public:
  // Takes its own references to both objects, so the answer can still be sent after the signal
  // handler has returned.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageReply() {
    // Captures the two pointers rather than this: when the task is queued, the holder is already
    // gone by the time it runs.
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
                       std::function<GtkWindow*()> parent_window, WriteCheck write_check)
    : handler_(std::move(handler)),
      scope_(scope),
      events_(std::move(events)),
      parent_window_(std::move(parent_window)),
      write_check_(std::move(write_check)) {}

void PageBridge::install(WebKitUserContentManager* manager) {
  add_app_page_script(manager, kBridgeScript);
  // Connected before the handler is registered, so no message can arrive while nobody listens. The
  // connection holds a plain pointer to the bridge, which is why the bridge has to outlive the
  // manager.
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
  // Shared because std::function needs a copyable callable and PageReply cannot be copied. The
  // reply handle is released once the last copy of the answer is gone.
  auto page_reply = std::make_shared<const PageReply>(reply, jsc_value_get_context(message));
  Answer answer = [page_reply](const std::string& envelope) { page_reply->send(envelope); };
  auto text = message_text(message);
  if (!text) {
    answer(malformed());
    return TRUE;
  }
  // The answer may still be pending when this returns; TRUE tells WebKit that the message is taken
  // and the reply comes through the handle.
  static_cast<PageBridge*>(self)->receive(std::move(*text), std::move(answer));
  return TRUE;
}

std::optional<std::string> message_text(JSCValue* message) {
  // Tested first because jsc_value_to_string converts other values too: a posted object would come
  // out as "[object Object]".
  if (!jsc_value_is_string(message)) return std::nullopt;
  GCharPtr text(jsc_value_to_string(message));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

void PageBridge::receive(std::string text, Answer answer) {
  // Names are compared exactly. A new operation needs an entry here and a member function with the
  // Operation signature.
  static constexpr std::pair<std::string_view, Operation> kOperations[] = {
      {"invoke", &PageBridge::invoke},
      {"read_text_file", &PageBridge::read_text_file},
      {"write_text_file", &PageBridge::write_text_file},
      {"write_file", &PageBridge::write_file},
      {"save_dialog", &PageBridge::save_dialog},
      {"folder_dialog", &PageBridge::folder_dialog},
      {"read_text_file_lines", &PageBridge::read_text_file_lines},
      {"exists", &PageBridge::exists},
      {"mkdir", &PageBridge::mkdir},
      {"read_dir", &PageBridge::read_dir},
      {"message_dialog", &PageBridge::message_dialog},
      {"ask_dialog", &PageBridge::ask_dialog},
      {"confirm_dialog", &PageBridge::confirm_dialog},
  };
  // Shared before it is skimmed, so the request's views stay valid wherever
  // the message goes.
  const auto message = std::make_shared<const std::string>(std::move(text));
  const auto request = skim_request(*message);
  // The result has two layers: an error, or an optional text. Both the error and the missing text
  // are malformed here because op is required; fields that may be left out are tested for the
  // error only.
  const auto op = request ? text_field(request->op) : std::unexpected(Malformed{});
  if (!op || !*op) {
    answer(malformed());
    return;
  }
  for (const auto& [name, operation] : kOperations) {
    if (**op == name) {
      (this->*operation)(*request, message, answer);
      return;
    }
  }
  answer(error_envelope("unknown bridge request: " + **op));
}

void PageBridge::invoke(const PageRequest& request, const Message&, const Answer& answer) {
  const auto name = text_field(request.name);
  if (!name || !*name) {
    answer(malformed());
    return;
  }
  // The envelope is built on whichever thread replies, so only finished text is queued for the
  // main thread. A reply given on the main thread is answered at once.
  Reply reply([answer](Reply::Result result) {
    run_on_main([answer, envelope = reply_envelope(result)] { answer(envelope); });
  });
  bool known = false;
  try {
    // The handler gets a copy of reply, so this function can still answer when the handler throws
    // or does not know the name. The arguments are copied too, since the message is not kept alive
    // for the command.
    known = handler_(CommandCall{**name, std::string(args_field(request.args)), reply, events_});
  } catch (const std::exception& failure) {
    reply(std::unexpected(std::string(failure.what())));
    return;
  }
  if (!known) reply(std::unexpected("Command " + **name + " not found"));
}

void PageBridge::read_text_file(const PageRequest& request, const Message&, const Answer& answer) {
  on_path(
      request, [](const std::filesystem::path& path) { return envelope(read_whole_file(path)); }, answer);
}

// The contents are passed on as the raw JSON string, quotes and escapes included; decode_string
// unescapes them on the pool thread.
void PageBridge::write_text_file(const PageRequest& request, const Message& message, const Answer& answer) {
  write(request, message, request.contents, platform::json::decode_string, answer);
}

// Takes the same path as write_text_file but with base64 contents, so bytes that are not valid
// text survive the JSON message.
void PageBridge::write_file(const PageRequest& request, const Message& message, const Answer& answer) {
  write(request, message, request.base64, decode_base64, answer);
}

void PageBridge::save_dialog(const PageRequest& request, const Message&, const Answer& answer) {
  const auto default_path = text_field(request.default_path);
  const auto title = text_field(request.title);
  auto filter = filter_field(request.filter);
  // Only an error from a field reader is malformed; an optional without a value goes on to the
  // dialog as it is.
  if (!default_path || !title || !filter) {
    answer(malformed());
    return;
  }
  show_save_dialog(parent_window_(), {*default_path, *title, std::move(*filter)}, dialog_done(false, answer));
}

void PageBridge::folder_dialog(const PageRequest& request, const Message&, const Answer& answer) {
  const auto default_path = text_field(request.default_path);
  const auto title = text_field(request.title);
  if (!default_path || !title) {
    answer(malformed());
    return;
  }
  show_folder_dialog(parent_window_(), {*default_path, *title}, dialog_done(true, answer));
}

void PageBridge::read_text_file_lines(const PageRequest& request, const Message&, const Answer& answer) {
  on_path(
      request, [](const std::filesystem::path& path) { return envelope(read_lines(path)); }, answer);
}

void PageBridge::exists(const PageRequest& request, const Message&, const Answer& answer) {
  on_path(
      request, [](const std::filesystem::path& path) { return envelope(path_exists(path)); }, answer);
}

void PageBridge::mkdir(const PageRequest& request, const Message&, const Answer& answer) {
  // Read here because the request itself is not captured by the background work.
  const bool parents = flag_field(request.recursive);
  on_path(
      request,
      [parents, check = write_check_](const std::filesystem::path& path) {
        // A refusal is answered as an error envelope and the folder is not made. The check runs on
        // the pool thread, so it must be callable there.
        if (auto refused = checked(check, path); !refused) return envelope(refused);
        return envelope(make_folder(path, parents));
      },
      answer);
}

void PageBridge::read_dir(const PageRequest& request, const Message&, const Answer& answer) {
  on_path(
      request,
      [](const std::filesystem::path& path) {
        auto entries = list_folder(path);
        if (!entries) return error_envelope(entries.error());
        // Starts as an array so that an empty folder is answered as [] and not as null, which a
        // default json value would give.
        json list = json::array();
        for (const FolderEntry& e : *entries) {
          list.push_back(
              {{"name", e.name}, {"isDirectory", e.is_directory}, {"isFile", e.is_file}, {"isSymlink", e.is_symlink}});
        }
        return ok_envelope(list);
      },
      answer);
}

void PageBridge::message_dialog(const PageRequest& request, const Message&, const Answer& answer) {
  show_message(request, MessageButtons::Ok, answer);
}

void PageBridge::ask_dialog(const PageRequest& request, const Message&, const Answer& answer) {
  show_message(request, MessageButtons::YesNo, answer);
}

void PageBridge::confirm_dialog(const PageRequest& request, const Message&, const Answer& answer) {
  show_message(request, MessageButtons::OkCancel, answer);
}

void PageBridge::show_message(const PageRequest& request, MessageButtons buttons, const Answer& answer) {
  const auto text = text_field(request.message);
  const auto title = text_field(request.title);
  const auto kind = text_field(request.kind);
  // The message must be present, while title and kind may be left out.
  if (!text || !*text || !title || !kind) {
    answer(malformed());
    return;
  }
  show_message_dialog(parent_window_(), {**text, *title, message_kind(*kind)}, buttons, [answer, buttons](bool yes) {
    // A box with only an OK button leaves nothing to choose, so it answers null; the other two
    // answer with the flag.
    answer(buttons == MessageButtons::Ok ? ok_envelope(nullptr) : ok_envelope(yes));
  });
}

void PageBridge::on_path(const PageRequest& request, std::function<std::string(const std::filesystem::path&)> work,
                         const Answer& answer) {
  const auto path_text = text_field(request.path);
  if (!path_text || !*path_text) {
    answer(malformed());
    return;
  }
  // The scope is consulted on the main thread, before any work is queued, and the pool thread sees
  // only the resolved path. A path the scope rejects is answered with the scope's own error.
  auto path = scope_.resolve(**path_text);
  if (!path) {
    answer(error_envelope(path.error()));
    return;
  }
  // Carries the envelope from the pool thread to the main thread. It needs no lock, because the
  // second function starts only after the first has returned.
  auto reply = std::make_shared<std::string>();
  run_in_background([reply, work = std::move(work), path = *path] { *reply = work(path); },
                    [reply, answer] { answer(*reply); });
}

void PageBridge::write(const PageRequest& request, const Message& message, std::string_view data,
                       std::optional<std::string> (*decode)(std::string_view raw), const Answer& answer) {
  // Settles a field that is no JSON string without using a pool thread; the costlier decoding is
  // left to the background.
  if (!platform::json::is_string(data)) {
    answer(malformed());
    return;
  }
  on_path(
      request,
      // The message comes along: `data` points into it.
      [message, data, decode, check = write_check_](const std::filesystem::path& path) {
        // Decoding comes first, so malformed contents reach neither the write check nor the disk.
        // The check comes before the write, so a refused file stays untouched.
        const auto bytes = decode(data);
        if (!bytes) return malformed();
        if (auto refused = checked(check, path); !refused) return envelope(refused);
        return envelope(write_whole_file(path, *bytes));
      },
      answer);
}

// The callback holds a plain pointer to the bridge, which must therefore still exist when the
// dialog closes.
DialogDone PageBridge::dialog_done(bool folder, const Answer& answer) {
  return [this, folder, answer](std::optional<std::string> path) {
    if (path) {
      // The scope grows before the page learns the path, so a request the page sends in response
      // already finds it allowed. A cancelled dialog leaves the scope as it was.
      folder ? scope_.allow_folder(*path) : scope_.allow_file(*path);
    }
    answer(ok_envelope(path ? json(*path) : json(nullptr)));
  };
}

}  // namespace desktop::shell
