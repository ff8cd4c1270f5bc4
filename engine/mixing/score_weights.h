// The eight weights by which a transition's sub-scores add up to its total.
#pragma once

#include <string_view>
#include <tuple>

#include "platform/json_record.h"

namespace engine::dj_profile {

// Plain factors on the eight sub-scores of a scored transition; nothing
// makes them sum to 1 and nothing normalises them.  Every holder (a DJ style
// profile, a learnt profile, a test) supplies all eight: the zero start is
// only there so that no field is ever read uninitialised.
struct ScoreWeights {
  double bpm = 0.0;            // tempo match of the pair
  double key = 0.0;            // Camelot key match of the pair
  double energy = 0.0;         // A's energy falls, B's rises
  double frequency = 0.0;      // spectra complement each other
  double rhythm = 0.0;         // onset spacings fit
  double beat_position = 0.0;  // both points on strong beats, same place in the bar
  double phrase = 0.0;         // both points near phrase boundaries
  double bar_energy = 0.0;     // A's bars fall before the exit, B's rise after the entry

  bool operator==(const ScoreWeights&) const = default;
};

}  // namespace engine::dj_profile

// The JSON form: an object with the eight number keys in declaration order,
// or an array of the eight numbers (records_json.h reads it, refusing
// repeated keys as well).
template <>
struct platform::json::Fields<engine::dj_profile::ScoreWeights> {
  using R = engine::dj_profile::ScoreWeights;
  static constexpr std::string_view name = "score weights";
  static constexpr auto fields =
      std::tuple{Field<R, double>{"bpm", &R::bpm},       Field<R, double>{"key", &R::key},
                 Field<R, double>{"energy", &R::energy}, Field<R, double>{"frequency", &R::frequency},
                 Field<R, double>{"rhythm", &R::rhythm}, Field<R, double>{"beat_position", &R::beat_position},
                 Field<R, double>{"phrase", &R::phrase}, Field<R, double>{"bar_energy", &R::bar_energy}};
};
