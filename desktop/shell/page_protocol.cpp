/*
 * Wraps results and errors as JSON envelopes; a failed or unparsable result takes the error path.
 */
#include "desktop/shell/page_protocol.h"

#include <nlohmann/json.hpp>

namespace desktop::shell {

std::string error_envelope(std::string_view text) {
  // The default error handler would throw on invalid UTF-8.
  return nlohmann::json{{"error", std::string(text)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_envelope(const std::expected<std::string, std::string>& result) {
  if (!result) return error_envelope(result.error());
  if (!nlohmann::json::accept(*result)) return error_envelope("Command answer is not valid JSON");
  // Spliced in as checked, without being parsed and written again.
  return "{\"ok\":" + *result + "}";
}

}  // namespace desktop::shell
