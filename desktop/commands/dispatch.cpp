#include "desktop/commands/dispatch.h"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "desktop/commands/families.h"
#include "platform/resident_memory.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

// How much a call must have grown this process's resident size for the
// memory freed since to be given back to the system.
constexpr std::size_t kTrimAfterGrowthBytes = std::size_t{32} << 20;

// Gives what the allocator holds free back to the system when the process
// grew by more than kTrimAfterGrowthBytes since resident_before.  What a
// large call freed (decoded songs, a render, a long argument) mostly stays
// with the allocator, in the arenas of the threads that used it, so it is
// trimmed.  A call that did not grow the process reused memory already
// held: trimming after it would only make the next such call (a clip's
// samples, a long list) fault every page of its answer in afresh.
void give_back_after_growth(std::size_t resident_before) {
  if (platform::resident_bytes() > resident_before + kTrimAfterGrowthBytes) ::malloc_trim(0);
}

// Runs one command on its task, turning an escaped exception into an answer
// so that the call is still answered.
Answer run_guarded(const Command& command, const CommandContext& ctx, const Args& args) {
  try {
    return command.run(ctx, args);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Internal error: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("Internal error: unknown exception"));
  }
}

// Starts command on a task that first makes its arguments with make_args;
// an at_once command is answered here instead, on the calling thread.
void start(CommandHost& host, const Command& command, std::move_only_function<Args()> make_args, Reply reply,
           EventSender events) {
  const CommandContext ctx{host.state(), host.runtime(), std::move(events)};
  if (command.at_once) {
    reply(run_guarded(command, ctx, make_args()));
    return;
  }
  // The reply stays reachable here in case the task cannot be started.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  auto started = host.runtime().spawn([&command, ctx, make_args = std::move(make_args), shared_reply]() mutable {
    const std::size_t resident_before = platform::resident_bytes();
    (*shared_reply)(run_guarded(command, ctx, make_args()));
    make_args = nullptr;  // the argument text
    // After the answer, so that the page never waits for the trim.
    give_back_after_growth(resident_before);
  });
  if (!started) (*shared_reply)(std::unexpected(std::move(started.error())));
}

}  // namespace

std::vector<Command> build_command_table() {
  std::vector<Command> table;
  add_slot_commands(table);
  add_folder_commands(table);
  add_slot_picture_commands(table);
  add_section_index_commands(table);
  add_setlist_commands(table);
  add_pad_commands(table);
  add_session_commands(table);
  add_library_commands(table);
  add_lyric_commands(table);
  add_word_commands(table);
  add_crossfade_commands(table);
  add_export_commands(table);
  add_profile_commands(table);
  add_model_commands(table);
  add_import_commands(table);
  add_cloud_commands(table);
  return table;
}

std::string not_found_text(std::string_view name) {
  return "Command " + platform::unicode::excerpt(name) + " not found";
}

CommandHost::CommandHost(std::optional<SongLibrary> library, std::vector<Command> table)
    : state_(std::move(library)), table_(std::move(table)) {}

const Command* CommandHost::find(std::string_view name) const {
  const auto it = std::ranges::find(table_, name, &Command::name);
  return it == table_.end() ? nullptr : &*it;
}

bool dispatch_command(CommandHost& host, std::string_view name, Args args, Reply reply, EventSender events) {
  const Command* command = host.find(name);
  if (command == nullptr) return false;
  start(
      host, *command, [args = std::move(args)]() mutable { return std::move(args); }, std::move(reply),
      std::move(events));
  return true;
}

bool dispatch_command(CommandHost& host, std::string_view name, std::string args_json, Reply reply,
                      EventSender events) {
  const Command* command = host.find(name);
  if (command == nullptr) return false;
  start(
      host, *command, [text = std::move(args_json)] { return Args::parse(text); }, std::move(reply), std::move(events));
  return true;
}

}  // namespace desktop::commands
