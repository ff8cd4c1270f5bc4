// Corvane's entry point: finds its locations, opens the song library,
// starts the watch folder, and hands the main thread to the window.
#include <pthread.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "desktop/app/app_library.h"
#include "desktop/app/stale_scratch.h"
#include "desktop/app/watch_folder.h"
#include "desktop/commands/dispatch.h"
#include "desktop/commands/protected_files.h"
#include "desktop/shell/error_dialog.h"
#include "desktop/shell/shell.h"
#include "desktop/shell/startup_notice.h"
#include "platform/json.h"
#include "platform/locations.h"
#include "platform/single_instance.h"
#include "platform/version.h"

namespace {

// The shell's configuration is built on a thread of its own with a roomy
// stack, as building the page table may recurse deeply.
constexpr std::size_t kContextStackBytes = 8u << 20;

[[noreturn]] void stop(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(1);
}

// As stop, for a failure that a user who started the program from a menu
// would otherwise never learn of.
[[noreturn]] void stop_and_show(const std::string& message) {
  std::cerr << message << std::endl;
  desktop::shell::show_error_dialog(message);
  std::exit(1);
}

// One program per data folder (automation mode excepted: the driver starts
// and ends its own programs).  Answers the lock to hold for the run, or
// nothing; when another program holds it, asks that one to bring its
// window forward and ends this process with status 0.
std::optional<platform::InstanceLock> claim_instance() {
  const std::optional<std::filesystem::path> folder = platform::locations::app_folder();
  if (!folder) return std::nullopt;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  auto lock = platform::InstanceLock::take(*folder);
  // A folder that cannot hold a lock is left to the library's open, which
  // says what is wrong with it.
  if (!lock) return std::nullopt;
  if (*lock) return std::move(*lock);
  std::cerr << (platform::ask_running_instance(*folder) ? "[Corvane] already running: its window was brought forward"
                                                        : "[Corvane] already running")
            << std::endl;
  desktop::shell::end_launch_feedback();
  std::exit(0);
}

struct ContextJob {
  std::optional<desktop::shell::ShellConfig> config;
  std::string error;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->config = desktop::shell::default_shell_config();
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

// Runs build_context on a thread with an 8 MiB stack and waits for it.
ContextJob make_context() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackBytes) != 0 ||
      pthread_create(&thread, &attr, build_context, &job) != 0) {
    stop("cannot start the shell context thread");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return job;
}

// Adapts a page call to the command table: answers go back as JSON text or
// the bare error text.
bool handle(desktop::commands::CommandHost& host, desktop::shell::CommandCall call) {
  auto reply = call.reply;
  auto events = [sink = call.events](std::string_view name, const platform::json::Json& payload) {
    (void)sink.emit(name, platform::json::dump(payload));
  };
  return desktop::commands::dispatch_command(
      host, call.name, std::move(call.args_json),
      [reply](desktop::commands::Answer answer) {
        if (answer) {
          reply(platform::json::dump(*answer));
        } else {
          reply(std::unexpected(answer.error()));
        }
      },
      std::move(events));
}

// An unknown argument is a mistake of the caller's: usage goes to standard
// error and the exit status is the one shells use for a misused command.
constexpr int kUsageStatus = 2;
constexpr const char* kUsageLine = "Usage: corvane [--help | --version]\n";

constexpr const char* kUsageHelp =
    "\n"
    "Corvane blends two songs into one: it analyses songs (tempo, key, beat grid,\n"
    "sections, lyrics), finds and renders transitions between them and keeps a song\n"
    "library, shown in its own window.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Songs live in the library in the application folder com.corvane.app in the data\n"
    "directory ($XDG_DATA_HOME, else ~/.local/share); audio files copied into its\n"
    "folder \"watch\" are analysed and added while the program runs.\n";

// Writes `text` to standard output; false when it could not be written
// whole (a closed pipe, a full disk), which the caller reports by its exit.
bool print(std::string_view text) {
  std::cout << text;
  std::cout.flush();
  if (std::cout) return true;
  std::cerr << "corvane: cannot write to standard output" << std::endl;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // These answer before anything is opened or made.
    if (arg == "--help" || arg == "-h") return print(std::string(kUsageLine) + kUsageHelp) ? 0 : 1;
    if (arg == "--version" || arg == "-V") return print("Corvane " + std::string(platform::kVersion) + "\n") ? 0 : 1;
    if (arg == "--automation") {
      automation = true;
      continue;
    }
    std::cerr << "corvane: unknown option '" << arg << "'\n" << kUsageLine;
    return kUsageStatus;
  }

  const std::optional<platform::InstanceLock> instance = automation ? std::nullopt : claim_instance();
  // Beside the start-up, and ended with the process like the watch folder.
  try {
    std::thread(desktop::remove_stale_scratch).detach();
  } catch (const std::system_error&) {
    // Left for the next start: the writers sweep their own folders anyway.
  }
  const std::string db_path = platform::locations::library_db_path();
  auto library = desktop::open_app_library(db_path);
  if (!library) stop_and_show(library.error());

  const std::filesystem::path watch = platform::locations::watch_folder_path();
  std::error_code ignored;
  std::filesystem::create_directories(watch, ignored);
  std::cerr << "[Corvane] Watch folder: " << watch.string() << std::endl;
  try {
    std::thread(desktop::watch_folder_thread, watch, db_path).detach();
  } catch (const std::system_error& e) {
    stop(std::string("cannot start the watch-folder thread: ") + e.what());
  }

  desktop::commands::CommandHost host(std::move(*library));
  ContextJob context = make_context();
  if (!context.config) {
    std::cerr << "the shell context failed during creation: " << context.error << std::endl;
    return 101;
  }
  context.config->automation = automation;
  // The page's own file writes keep off the library's files and songs, and
  // name their folder for the start-up sweep, as every output of the
  // commands does.
  context.config->write_check = [&host](const std::filesystem::path& path) {
    return desktop::commands::ProtectedFiles::of_state(host.state()).clear_for_writing("path", path);
  };
  if (instance) context.config->request_fd = instance->request_fd();
  auto status = desktop::shell::run_shell(
      *context.config, [&host](desktop::shell::CommandCall call) { return handle(host, std::move(call)); });
  if (!status) stop("error while running Corvane: " + status.error());
  // Commands still running end with the process, as the watch folder does.
  std::fflush(nullptr);
  std::_Exit(*status);
}
