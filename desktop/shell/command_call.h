// One named command from the page, as the shell hands it to the command
// handler, and the handle that answers it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "desktop/shell/events.h"

namespace desktop::shell {

// The answer of one page call: a JSON text on success, or an error text that
// the page's call rejects with unchanged.  Copyable and callable from any
// thread; the first answer is delivered and later ones are ignored.  When
// every copy is gone unanswered, the page gets "Command ended without an
// answer", so no call waits for ever.
class Reply {
 public:
  using Result = std::expected<std::string, std::string>;

  // `deliver` receives the one answer, on the thread that gives it.
  explicit Reply(std::function<void(Result)> deliver);

  void operator()(Result result) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;  // exactly as the page sent it
  // The argument value exactly as the page's JSON text spelt it, "{}" when
  // the page sent none or null.  Unchecked and possibly megabytes long:
  // the handler parses it, off the main thread.
  std::string args_json;
  Reply reply;
  EventSink events;  // for events the command sends to the page
};

// Routes one call; runs on the main thread and must return quickly, handing
// long work to other threads, which answer through `call.reply`.  Returns
// whether the name is a known command; for an unknown one it leaves the
// reply alone and the shell answers "Command <name> not found".
using CommandHandler = std::function<bool(CommandCall call)>;

}  // namespace desktop::shell
