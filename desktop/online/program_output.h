// Reading what a child program printed.  Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::online {

// The output as UTF-8 with every ill-formed sequence replaced by U+FFFD,
// trimmed of white space at both ends and split at line feeds, a carriage
// return before a line feed dropped.  Blank output gives no lines.
std::vector<std::string> output_lines(std::string_view output);

// The text read whole as a decimal floating-point number ("212", "-1.5e3",
// "+2", "inf"); nothing for any other text ("NA", "", "3 s").
std::optional<double> read_decimal(std::string_view text);

}  // namespace desktop::online
