// Two argument records shaped like the commands' own, for tests and fuzz
// targets of the argument reader: one with two required fields, one with
// three required fields and an optional last one.  Header-only: only
// programs that link the command table include it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "desktop/commands/args.h"

namespace testsupport {

struct Marker {
  double time_secs = 0.0;
  std::string track_label;
};

struct Pick {
  double exit_time_secs = 0.0;
  double entry_time_secs = 0.0;
  double fade_secs = 0.0;
  std::optional<std::string> curve;  // may be left off the end of the array form
};

}  // namespace testsupport

template <>
struct platform::json::Fields<testsupport::Marker> {
  using Marker = testsupport::Marker;
  static constexpr std::string_view name = "LearnTransitionMarker";
  static constexpr auto fields = std::tuple{Field<Marker, double>{"time_secs", &Marker::time_secs},
                                            Field<Marker, std::string>{"track_label", &Marker::track_label}};
};

template <>
struct platform::json::Fields<testsupport::Pick> {
  using Pick = testsupport::Pick;
  static constexpr std::string_view name = "SetlistTransitionPick";
  static constexpr std::size_t fewest_array_elements = 3;
  static constexpr auto fields = std::tuple{Field<Pick, double>{"exit_time_secs", &Pick::exit_time_secs},
                                            Field<Pick, double>{"entry_time_secs", &Pick::entry_time_secs},
                                            Field<Pick, double>{"fade_secs", &Pick::fade_secs},
                                            Field<Pick, std::optional<std::string>>{"curve", &Pick::curve}};
};
