// The real shell with a small command table of its own, for the window
// tests:
//   "echo"  answers its argument object;
//   "emit"  sends the event args.event with args.payload from a worker
//           thread, then answers null;
//   "answer_later" answers args.value from a worker thread.
// Every other name is unknown.
#include <cstring>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/shell/shell.h"

namespace {

using desktop::shell::CommandCall;
using nlohmann::json;

bool handle(CommandCall call) {
  if (call.name == "echo") {
    call.reply(call.args_json);
    return true;
  }
  if (call.name == "emit" || call.name == "answer_later") {
    std::thread([call = std::move(call)] {
      const json args = json::parse(call.args_json, nullptr, false);
      if (call.name == "emit") {
        auto sent = call.events.emit(args.value("event", std::string()), args.value("payload", json()).dump());
        call.reply(sent ? std::expected<std::string, std::string>("null") : std::unexpected(sent.error()));
      } else {
        call.reply(args.value("value", json()).dump());
      }
    }).detach();
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  desktop::shell::ShellConfig config = desktop::shell::default_shell_config();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) config.automation = true;
  }
  auto status = desktop::shell::run_shell(config, handle);
  if (!status) {
    std::cerr << "shell test app: " << status.error() << "\n";
    return 1;
  }
  return *status;
}
