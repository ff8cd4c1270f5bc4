// The result records of the crossfade commands and of stems_status, as the
// page receives them (keys in table order, floats that are not finite
// written as null).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/json.h"

namespace desktop::commands {

// The answer of generate_crossfade, generate_crossfade_with_profile and
// render_with_stems: the figures of the rendered transition.
struct CrossfadeInfo {
  double duration_secs = 0.0;      // sample_count ÷ the result's sample rate
  std::uint64_t sample_count = 0;  // frames of the left channel
  double exit_time = 0.0;          // in song A, seconds, as rendered
  double entry_time = 0.0;         // in song B, seconds, as rendered
  bool is_same_track = false;      // fingerprints at least 0.7 alike
  double similarity = 0.0;         // 0 … 1
};

// The answer of stems_status.
struct StemsStatusInfo {
  bool available = false;          // the separator is found and answers "--help"
  std::optional<std::string> bin;  // where it was found, as text
};

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::CrossfadeInfo> {
  using R = desktop::commands::CrossfadeInfo;
  static constexpr std::string_view name = "CrossfadeInfo";
  static constexpr auto fields = std::tuple{
      Field<R, double>{"duration_secs", &R::duration_secs}, Field<R, std::uint64_t>{"sample_count", &R::sample_count},
      Field<R, double>{"exit_time", &R::exit_time},         Field<R, double>{"entry_time", &R::entry_time},
      Field<R, bool>{"is_same_track", &R::is_same_track},   Field<R, double>{"similarity", &R::similarity}};
};

template <>
struct platform::json::Fields<desktop::commands::StemsStatusInfo> {
  using R = desktop::commands::StemsStatusInfo;
  static constexpr std::string_view name = "StemsStatusInfo";
  static constexpr auto fields =
      std::tuple{Field<R, bool>{"available", &R::available}, Field<R, std::optional<std::string>>{"bin", &R::bin}};
};
