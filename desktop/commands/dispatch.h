// The command handler: the table of named commands and dispatch_command,
// which the shell calls for every call of the page.
//
// Names match the table by exact byte equality (case and blanks count).  A
// known command runs as a task on the host's runtime and is answered exactly
// once through the reply, on the task's thread; dispatch_command itself
// returns at once.  An at_once command (the speech-model status) is instead
// answered on the calling thread before dispatch_command returns.  An
// unknown name is the caller's to answer, with not_found_text(name).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/command.h"
#include "desktop/commands/runtime.h"

namespace desktop::commands {

// Receives the answer of one call: its JSON value or its error text.
using Reply = std::function<void(Answer)>;

// Every command whose body exists, in no particular order.
std::vector<Command> build_command_table();

// "Command {name} not found".
std::string not_found_text(std::string_view name);

// The shared state, the command table and the runtime the commands run on,
// created together and ended together.
class CommandHost {
 public:
  explicit CommandHost(std::optional<SongLibrary> library, std::vector<Command> table = build_command_table());
  // Waits for every running command to answer.
  ~CommandHost() = default;
  CommandHost(const CommandHost&) = delete;
  CommandHost& operator=(const CommandHost&) = delete;

  AppState& state() { return state_; }
  Runtime& runtime() { return runtime_; }
  const std::vector<Command>& table() const { return table_; }
  // The entry named exactly name; nullptr when there is none.
  const Command* find(std::string_view name) const;

 private:
  AppState state_;
  std::vector<Command> table_;
  Runtime runtime_;  // last, so it is ended (joined) before the state and table go
};

// Starts the named command on args_json (the argument object as JSON text,
// parsed on the command's task, so a large text never holds up the caller,
// or on the caller's thread for an at_once command;
// a key given twice is an argument error) and returns true, or returns
// false for a name not in the table, without calling reply.  A body that
// throws is answered "Internal error: " and the exception's text; a runtime
// that cannot start a thread is answered with the runtime's error text.
// The command's events go to events.
bool dispatch_command(CommandHost& host, std::string_view name, std::string args_json, Reply reply,
                      EventSender events = {});
// As above, with the arguments already read.
bool dispatch_command(CommandHost& host, std::string_view name, Args args, Reply reply, EventSender events = {});

}  // namespace desktop::commands
