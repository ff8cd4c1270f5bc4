/*
 * Wraps a named event and its JSON payload in a line of JavaScript and queues that script for the
 * page. The script is built on the calling thread, so bad JSON comes back to the caller and only
 * finished text crosses to the main thread.
 */
#include "desktop/shell/events.h"

#include <nlohmann/json.hpp>

#include "desktop/shell/main_thread.h"

namespace desktop::shell {

std::expected<std::string, std::string> event_script(std::string_view name, std::string_view payload_json) {
  nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) {
    return std::unexpected(std::string("invalid event payload: not valid JSON"));
  }
  // By default dump throws on invalid UTF-8, and the name has not been through the parser; bad
  // bytes become U+FFFD instead.
  const auto replace = nlohmann::json::error_handler_t::replace;
  return "window.__CORVANE__ && window.__CORVANE__.emit(" +
         nlohmann::json(std::string(name)).dump(-1, ' ', false, replace) + ", " +
         payload.dump(-1, ' ', false, replace) + ");";
}

std::expected<void, std::string> EventSink::emit(std::string_view name, std::string_view payload_json) const {
  auto script = event_script(name, payload_json);
  if (!script) return std::unexpected(script.error());
  run_on_main([target = target_, script = std::move(*script)] {
    if (auto shell = target.lock()) shell->run_script(script);
  });
  return {};
}

}  // namespace desktop::shell
