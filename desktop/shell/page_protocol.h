// The text protocol between the page's bridge and the shell.  Every request
// is a JSON object {"op": ..., ...}; every answer is a JSON text, either
// {"ok": value} or {"error": text}, which the page's bridge turns into a
// resolved value or a rejection with the bare text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace desktop::shell {

// The answer for a command's result: {"ok": json} when `result` holds a
// valid JSON text, {"error": text} for an error; a result that is not valid
// JSON becomes {"error": "Command answer is not valid JSON"}.  Text that is
// not valid UTF-8 is written with replacement characters.  Pure.
std::string reply_envelope(const std::expected<std::string, std::string>& result);

// {"error": text}.  Pure.
std::string error_envelope(std::string_view text);

}  // namespace desktop::shell
