// The JSON reader's words for a value that does not fit what a reader
// expected (platform/json.h), which the strict reader's failure texts use.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/json.h"

namespace platform::json {

// Scalars are described with their value, containers only by kind, so a message never carries a
// whole array or object.
std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      char buf[40];
      const double d = v.get<double>();
      std::string shown(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
      // to_chars writes 3.0 as "3"; the added ".0" keeps it apart from an integer. "0.5" and
      // "1e+20" already differ, and inf and nan stay bare.
      if (std::isfinite(d) && shown.find_first_of(".e") == std::string::npos) shown += ".0";
      return "floating point `" + shown + "`";
    }
    case Json::value_t::string:
      return "string " + dump(v);
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    // Binary values land here, so a number list reads as "value" unless it is expanded first.
    default:
      return "value";
  }
}

// The integer 3 with expected "a string" gives "invalid type: integer `3`, expected a string".
std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + describe_value(v) + ", expected " + std::string(expected);
}

}  // namespace platform::json
