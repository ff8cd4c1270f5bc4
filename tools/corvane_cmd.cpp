// corvane-cmd: runs the application's commands from standard input, one JSON
// request per line, {"cmd": NAME, "args": {...}}, over one shared state and
// the song library at its usual place ("library.db" in "com.corvane.app"
// under the per-user data folder, or in the working folder without one).
// Each request is answered on one line, {"ok": VALUE} or {"err": TEXT},
// before the next line is read, so a script of calls runs in order.  Blank
// lines are skipped; a line holding a NUL byte is refused as a whole.  A developer and test tool; the application never
// runs it.
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <system_error>

#include "desktop/app/app_library.h"
#include "desktop/commands/dispatch.h"
#include "platform/json.h"
#include "platform/locations.h"

namespace {

using desktop::commands::Answer;
using platform::json::Json;

void print(const Answer& answer) {
  Json line = Json::object();
  if (answer) {
    line["ok"] = *answer;
  } else {
    line["err"] = platform::json::text(answer.error());
  }
  std::fputs((platform::json::dump(line) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The answer of one request line.
Answer run_line(desktop::commands::CommandHost& host, const std::string& line) {
  // The JSON reader takes a NUL byte for the end of its input and would run
  // the request before it, ignoring the rest of the line.
  if (const auto nul = line.find('\0'); nul != std::string::npos) {
    return std::unexpected("invalid request: NUL byte at column " + std::to_string(nul + 1));
  }
  auto request = platform::json::parse_noting_duplicates(line);
  if (!request) return std::unexpected("invalid request: " + request.error());
  const auto& value = request->value;
  if (!value.is_object() || !value.contains("cmd") || !value["cmd"].is_string()) {
    return std::unexpected(std::string(R"(invalid request: expected {"cmd": NAME, "args": {...}})"));
  }
  for (const auto& d : request->duplicates) {
    if (d.object == platform::json::kRoot) return std::unexpected("invalid request: duplicate field `" + d.key + "`");
  }
  const auto name = value["cmd"].get<std::string>();
  std::promise<Answer> answered;
  auto answer = answered.get_future();
  const bool known =
      desktop::commands::dispatch_command(host, name, desktop::commands::Args::from_member(std::move(*request), "args"),
                                          [&answered](Answer a) { answered.set_value(std::move(a)); });
  if (!known) return std::unexpected(desktop::commands::not_found_text(name));
  return answer.get();
}

}  // namespace

int main() {
  auto library = desktop::open_app_library(platform::locations::library_db_path());
  if (!library) {
    std::fprintf(stderr, "%s\n", library.error().c_str());
    return 1;
  }
  desktop::commands::CommandHost host(std::move(*library));
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    print(run_line(host, line));
  }
  return 0;
}
