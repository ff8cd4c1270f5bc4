// The argument and result records of the set-list commands, as the page
// sends and receives them: JSON objects whose keys follow the tables at the
// end.
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "engine/mixing/setlist.h"
#include "platform/json_record.h"

namespace desktop::commands {

// One chosen transition of render_setlist_to_wav: pick i joins song i to
// song i + 1.
struct SetlistTransitionPick {
  double exit_time_secs = 0.0;   // in the earlier song, seconds
  double entry_time_secs = 0.0;  // in the later song, seconds
  double fade_secs = 0.0;
  std::optional<std::string> curve;  // "linear", "s-curve"; anything else or none is equal-power
};

// The answer of render_setlist_to_wav.
struct SetlistRenderInfo {
  std::string out_path;       // the outPath argument, unchanged
  double duration_secs = 0.0; // frames ÷ sample rate
  std::uint64_t sample_count = 0;  // frames of the mix
  float peak = 0.0f;          // largest |sample| of both channels; 0 for silence
};

// The engine's pick: the three times copied unchanged; the curve 0 for
// exactly "linear", 2 for exactly "s-curve", else 1 (equal-power).
engine::setlist::SetlistPick to_setlist_pick(const SetlistTransitionPick& pick);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::SetlistTransitionPick> {
  using R = desktop::commands::SetlistTransitionPick;
  static constexpr std::string_view name = "SetlistTransitionPick";
  static constexpr auto fields = std::tuple{Field<R, double>{"exit_time_secs", &R::exit_time_secs},
                                            Field<R, double>{"entry_time_secs", &R::entry_time_secs},
                                            Field<R, double>{"fade_secs", &R::fade_secs},
                                            Field<R, std::optional<std::string>>{"curve", &R::curve}};
};

template <>
struct platform::json::Fields<desktop::commands::SetlistRenderInfo> {
  using R = desktop::commands::SetlistRenderInfo;
  static constexpr std::string_view name = "SetlistRenderInfo";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"out_path", &R::out_path},
                                            Field<R, double>{"duration_secs", &R::duration_secs},
                                            Field<R, std::uint64_t>{"sample_count", &R::sample_count},
                                            Field<R, float>{"peak", &R::peak}};
};
