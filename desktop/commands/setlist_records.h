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
#include <vector>

#include "engine/mixing/finder.h"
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
  std::string out_path;            // the outPath argument, unchanged
  double duration_secs = 0.0;      // frames ÷ sample rate
  std::uint64_t sample_count = 0;  // frames of the mix
  float peak = 0.0f;               // largest |sample| of both channels; 0 for silence
};

// The page's view of one ranked transition of a pair (engine::TransitionOption):
// its rank, points and scores copied, its zones' kinds as text.  The pair's
// tempo and key scores are not carried.
struct TransitionOption {
  std::uint64_t rank = 0;   // 1 for the best
  double exit_time = 0.0;   // in the earlier song, seconds: the start of its zone
  double entry_time = 0.0;  // in the later song, seconds: the start of its zone
  double total_score = 0.0;
  double energy_score = 0.0;
  double frequency_score = 0.0;
  double rhythm_score = 0.0;
  double beat_score = 0.0;  // the beat-position sub-score
  double phrase_score = 0.0;
  double bar_energy_score = 0.0;
  std::string exit_zone_type;  // "energy dip", "intro", "outro" or "breakdown"
  std::string entry_zone_type;
};

// One neighbouring pair of build_setlist_sequence with its options, best
// first.
struct SequenceTransitionInfo {
  std::int64_t from_song_id = 0;
  std::int64_t to_song_id = 0;
  std::string from_title;
  std::string to_title;
  std::vector<TransitionOption> options;
};

// The page's form of one engine option, field by field.
TransitionOption transition_option_info(const engine::TransitionOption& option);

// The engine's pick: the three times copied unchanged; the curve 0 for
// exactly "linear", 2 for exactly "s-curve", else 1 (equal-power).
engine::setlist::SetlistPick to_setlist_pick(const SetlistTransitionPick& pick);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::SetlistTransitionPick> {
  using R = desktop::commands::SetlistTransitionPick;
  static constexpr std::string_view name = "SetlistTransitionPick";
  // [exit, entry, fade] is a pick without a curve.
  static constexpr std::size_t fewest_array_elements = 3;
  static constexpr auto fields = std::tuple{
      Field<R, double>{"exit_time_secs", &R::exit_time_secs}, Field<R, double>{"entry_time_secs", &R::entry_time_secs},
      Field<R, double>{"fade_secs", &R::fade_secs}, Field<R, std::optional<std::string>>{"curve", &R::curve}};
};

template <>
struct platform::json::Fields<desktop::commands::SetlistRenderInfo> {
  using R = desktop::commands::SetlistRenderInfo;
  static constexpr std::string_view name = "SetlistRenderInfo";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"out_path", &R::out_path}, Field<R, double>{"duration_secs", &R::duration_secs},
                 Field<R, std::uint64_t>{"sample_count", &R::sample_count}, Field<R, float>{"peak", &R::peak}};
};

template <>
struct platform::json::Fields<desktop::commands::TransitionOption> {
  using R = desktop::commands::TransitionOption;
  static constexpr std::string_view name = "TransitionOption";
  static constexpr auto fields = std::tuple{Field<R, std::uint64_t>{"rank", &R::rank},
                                            Field<R, double>{"exit_time", &R::exit_time},
                                            Field<R, double>{"entry_time", &R::entry_time},
                                            Field<R, double>{"total_score", &R::total_score},
                                            Field<R, double>{"energy_score", &R::energy_score},
                                            Field<R, double>{"frequency_score", &R::frequency_score},
                                            Field<R, double>{"rhythm_score", &R::rhythm_score},
                                            Field<R, double>{"beat_score", &R::beat_score},
                                            Field<R, double>{"phrase_score", &R::phrase_score},
                                            Field<R, double>{"bar_energy_score", &R::bar_energy_score},
                                            Field<R, std::string>{"exit_zone_type", &R::exit_zone_type},
                                            Field<R, std::string>{"entry_zone_type", &R::entry_zone_type}};
};

template <>
struct platform::json::Fields<desktop::commands::SequenceTransitionInfo> {
  using R = desktop::commands::SequenceTransitionInfo;
  static constexpr std::string_view name = "SequenceTransitionInfo";
  static constexpr auto fields = std::tuple{
      Field<R, std::int64_t>{"from_song_id", &R::from_song_id}, Field<R, std::int64_t>{"to_song_id", &R::to_song_id},
      Field<R, std::string>{"from_title", &R::from_title}, Field<R, std::string>{"to_title", &R::to_title},
      Field<R, std::vector<desktop::commands::TransitionOption>>{"options", &R::options}};
};
