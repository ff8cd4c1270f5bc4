// Calling commands from tests: one call through dispatch_command, waited for.
#pragma once

#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/dispatch.h"

namespace commandtest {

using desktop::commands::Answer;
using desktop::commands::Json;

// The answer of one call with the argument text args; a name not in the
// table gives the not-found text, as the shell would answer.
inline Answer call(desktop::commands::CommandHost& host, std::string_view name, std::string_view args = "{}") {
  std::promise<Answer> answered;
  auto answer = answered.get_future();
  const bool known = desktop::commands::dispatch_command(host, name, std::string(args),
                                                         [&answered](Answer a) { answered.set_value(std::move(a)); });
  if (!known) return std::unexpected(desktop::commands::not_found_text(name));
  return answer.get();
}

// The answer as one line: the compact JSON of the value, or "err: " and the
// error text.
inline std::string shown(const Answer& a) { return a ? platform::json::dump(*a) : "err: " + a.error(); }

// The answer's value as the page reads it: its text parsed again (a long
// answer may be written as text from the start, which only its text shows).
inline Json page_value(const Answer& a) {
  auto value = platform::json::parse(platform::json::dump(*a));
  return value ? std::move(*value) : Json();
}

// The keys of a JSON object, in their order.
inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

}  // namespace commandtest
