// Set-list rendering: an ordered list of songs joined into one continuous
// stereo mix through one chosen transition per neighbouring pair.  The first
// song plays from its start to its first exit, each transition fades from
// the outgoing song into the incoming one, and each incoming song plays on
// to the next exit (the last one to its end).  The picks are used as given:
// no lead-in limit, no beat snapping, no DJ style, nothing normalised.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine::setlist {

// One chosen transition from song i to song i + 1.  Negative times count
// as 0.
struct SetlistPick {
  double exit_time_secs = 0.0;   // in the outgoing song
  double entry_time_secs = 0.0;  // in the incoming song
  double fade_secs = 0.0;
  std::uint8_t curve = 1;  // 0 linear, 1 equal-power, anything else s-curve
};

struct SetlistMix {
  std::vector<float> left;  // as long as right
  std::vector<float> right;
  std::uint32_t sample_rate = 0;  // the first song's, Hz
};

// Joins songs (only their audio is read) through picks (one fewer than the
// songs).  Each fade lasts fade_secs (at least one sample, at most the
// longer of the two songs' remainders, the shorter then playing silence)
// and mixes the outgoing and incoming samples under the pick's curve in
// 64-bit floats.  Errors, checked in this order: "setlist needs at least 2
// songs"; "expected {songs − 1} transitions for {songs} songs; got {picks}";
// "song {i} sample rate {rate} != setlist sample rate {first rate}".
std::expected<SetlistMix, std::string> render_setlist_stereo(std::span<const SongAnalysis> songs,
                                                             std::span<const SetlistPick> picks);

}  // namespace engine::setlist
