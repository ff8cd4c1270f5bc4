// Where a recorded mix hands over from one song to the next, read from the
// contrast between bars on either side of the marker (the fade's middle).
// For every offset h up to 16 s (0.25 s apart), each band's power
// (third-octave bands from 50 Hz, frames of at least 50 ms, hop half a
// frame) over the bar that ends h before the marker is held against its
// power over the bar that starts h after it, once over a bar of the mix's
// tempo and once over half a bar: their contrast in amplitude grows while
// both bars lie inside the fade and stops where they leave it
// (fade_contrast.h).  Bars are compared with each other, never with a
// spectrum taken as a song's own, so what a song plays further from the
// fade (a breakdown, a part that enters) or a sound that changes in the
// fade (an intro, a filter opening) moves only the bands it changes.  The
// offsets fitted end two bars past the first knee they show that stays put
// when a bar more is fitted (a knee that moves out with the reach lies on a
// contrast still growing), when the bars beyond change on one side only or
// the contrast falls past it (a song's own change further out, which would
// read as a longer fade: a fade never lowers the contrast) or
// when, fitted over the whole reach, the mix in the fade's middle plays
// louder than two songs at full gain could against the bars the fit takes
// for the fade's edges (bars of a quieter part of both songs, a breakdown
// on either side), else run the whole reach.  A fade under two bars is
// read again over beats (quarter bars) alone: a whole bar holds both sides
// of its knee and half a bar still smears it.
// Each band fits the fade of each curve (linear, equal-power,
// s-curve; of length searched, with the share of each song in the band)
// that best rebuilds its contrasts, and a curve's reading is the median of the bands' lengths,
// each band weighted by how much of its contrast the fit explains: a band
// whose song changes near the fade is one witness among about 25.  The
// curve is heard in the level over the fade's middle against the bars just
// outside the fade, in the bands where the two sides part (where both songs
// play alike sounds, beat-matched kicks say, their waves add in phase or
// cancel): an equal-power fade keeps the songs' power, a linear fade or an
// s-curve halves it.  Those two leave alike contrasts (an s-curve about 1.4
// times as long rebuilds a linear fade), so they read as one fade a third
// of the way from the linear length to the s-curve's (in the logarithm):
// linear faders are the DJ's usual ones.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace engine::dj_profile_learn {

// What the contrast reads of one fade.
struct BarContrastReading {
  double secs = 0.0;  // 0.5 to 32 s, or 0 for a cut
  // The mix over the fade's middle lies below 0.35 of the songs' power
  // just outside the fade (the bands' weighted median, as for the curve):
  // both faders may have gone down (a fade through silence, gains that dip
  // deeply), which the level tells better where it sees the dip.  secs is
  // then read as a linear fade or an s-curve.
  bool both_faders_down = false;
};

// The fade whose middle is sample `marker` of window (mono, sample_rate
// Hz), the bar bar_secs long.  No value when the contrast cannot tell: a
// window that does not hold 16 s, a bar and two frames on either side of
// the marker, a bar that is not positive, silence, or the two sides too
// alike to tell apart (one sound: the bands' mean contrast over the outer
// half of the offsets has a median under 0.05).  Pure.
std::optional<BarContrastReading> bar_contrast_fade_secs(std::span<const float> window, std::uint32_t sample_rate,
                                                         std::size_t marker, double bar_secs);

}  // namespace engine::dj_profile_learn
