// A command called as the page calls it, waited for: the benchmarks time
// the whole trip through dispatch and the task runtime.
#pragma once

#include <future>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/commands/dispatch.h"

namespace bench {

// Dispatches `name` with the argument text `args` and blocks until its answer.
inline desktop::commands::Answer call_command(desktop::commands::CommandHost& host, std::string_view name,
                                              std::string args) {
  std::promise<desktop::commands::Answer> answered;
  auto answer = answered.get_future();
  desktop::commands::dispatch_command(host, name, std::move(args),
                                      [&](desktop::commands::Answer a) { answered.set_value(std::move(a)); });
  return answer.get();
}

}  // namespace bench
