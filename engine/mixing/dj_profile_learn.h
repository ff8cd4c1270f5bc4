// Learning a DJ style profile from a recorded mix.  The user marks where
// one track hands over to the next; at each marker the mix's own signal
// says how long the fade lasted (how each song's gain, read from the mix's
// spectrum, moves around the marker, or where the contrast between the bars
// on either side of it stops growing; or how long the level dips when both
// faders go down), how far the marker lies from the nearest downbeat and
// phrase boundary of the mix's beat grid, and whether the energy dipped into it and rose out of it (the RMS slope of
// 0.5 s blocks over the 6 s on either side).  Over all markers these give
// the profile's fade range (mean ± standard deviation), its beat, phrase
// and bar-energy weights and its stem-aware and phrase-anchor flags.
//
// Thread rules: pure apart from reading the mix file; runs wholly on the
// caller's thread and may take long for a long mix (the whole mix is
// decoded and analysed).  Nothing is written anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/mixing/dj_profile.h"
#include "platform/error.h"
#include "platform/json_record.h"

namespace engine::dj_profile_learn {

// One user marker.
struct TransitionMarker {
  double time_secs = 0.0;   // the transition's position in the mix, seconds from its start
  std::string track_label;  // copied into its fingerprint, nothing else
};

// What the mix shows at one marker.  A plain value.
struct TransitionFingerprint {
  double time_secs = 0.0;
  std::string track_label;
  double fade_secs = 6.0;                   // estimate_fade_secs: 2 … 45 s, 6.0 when it cannot tell
  double distance_to_downbeat_secs = 99.0;  // to the nearest downbeat; 99.0 when the mix has none
  double distance_to_phrase_secs = 99.0;    // to the nearest phrase boundary; 99.0 when none
  bool energy_falling_into_rising = false;  // energy_falling_then_rising

  bool operator==(const TransitionFingerprint&) const = default;
};

struct LearnedProfileResult {
  dj_profile::DjStyleProfile profile;
  std::vector<TransitionFingerprint> fingerprints;  // one per marker, in marker order
  std::vector<std::string> notes;                   // five lines for the user
};

// Why learning failed; text() is its display form:
//   TooFewMarkers "need at least 2 transition markers"
//   DecodeFailed  "decode failed: {}"  with the decoder's message
enum class LearnErrorKind { TooFewMarkers, DecodeFailed };

// The fixed text of kind with detail in it (platform::Error's text()).
std::string error_text(LearnErrorKind kind, const std::string& detail);

class LearnError : public platform::Error<LearnErrorKind> {
 public:
  using Error::Error;

  static LearnError too_few_markers() { return {Kind::TooFewMarkers, {}}; }
  // decoder_text: the decoder's text() for the mix.
  static LearnError decode_failed(std::string decoder_text) { return {Kind::DecodeFailed, std::move(decoder_text)}; }
};

// The profile that imitates the mix at mix_path, with id and name taken
// over unchanged.  Fewer than two markers fail with TooFewMarkers before
// the file is opened; a file that cannot be decoded fails with
// DecodeFailed.  The mix's mono signal gives its tempo, beat grid and
// phrase boundaries (as the song analysis makes them); each marker, in the
// order given, its fingerprint, its fade read knowing the other markers
// (estimate_fade_secs_among).  With n markers, mean fade m and its
// population standard deviation s, and D, P, E the shares of markers within
// 0.2 s of a downbeat, within 0.8 s of a phrase boundary and with the
// energy flag:
//  - weights bpm 0.08, key 0.08, and energy 0.15, frequency 0.12, rhythm
//    0.1, beat_position 0.1 + 0.2·D, phrase 0.08 + 0.2·P, bar_energy
//    0.08 + 0.2·E, these six scaled to sum to 0.84;
//  - fade range (max(m − s, 1.5), min(m + s, 45)), the high end raised to
//    low + 1 when it is not above that;
//  - stem_aware E > 0.5, phrase_anchor P > 0.5, no preferred EQ, no stem
//    envelopes; the description and the five notes name n, m, s, D, P, E.
std::expected<LearnedProfileResult, LearnError> learn_profile_from_mix(const std::filesystem::path& mix_path,
                                                                       std::span<const TransitionMarker> markers,
                                                                       std::string profile_id,
                                                                       std::string profile_name);

// The fade length at time_secs of mono (sample_rate Hz), seconds, from
// one of three witnesses, tried in this order.
//  - The songs' own spectra (handover.h), in the window of ±26 s around the
//    marker: each song's gain read from how its own spectrum at the
//    window's ends rebuilds the mix's, and the fade that best explains the
//    two gains; a cut reads 2.0.  It wins where the songs' spectra differ,
//    the two together keep at least 0.35 of their power at the handover,
//    and the ends hold what the songs play there (they rebuild the mix
//    around the marker and the gains follow a fade).
//  - Else the bar contrast (bar_contrast.h), in the same window, over bars
//    of the tempo heard there: how the contrast between the bars on either
//    side of the marker grows up to the fade's edges.  It wins where the
//    two sides differ and the mix over the fade's middle keeps at least
//    0.35 of the songs' power just outside the fade (in the bands where
//    the songs part); below that, where the level below sees no dip at the
//    marker, its reading stands all the same.
//  - Else the level, in the window of ±15 s (within the signal), cut from
//    its start into 0.1 s blocks and averaged in power over 2 s (so that
//    drums' beat-to-beat swing evens out), held against the songs' own:
//    its medians over the window's first 4 s (the outgoing song) and last
//    4 s (the incoming one; a quarter of a shorter window).  The run of
//    blocks around the marker below 0.85 of the outgoing song's level
//    before it and of the incoming one's after it is the part of the fade
//    where both songs are turned down, 0.84 of a fade with squared gains,
//    centred on the marker: twice the run's shorter side either side of
//    the marker's block, and that block, ÷ 0.84 (a song's own quieter bars
//    next to the fade lengthen one side only).  2.0 when the level at the
//    marker does not dip below 0.85 of either (one song, or silence), or
//    the bar contrast's reading where it saw the songs part with the mix
//    dipping deep.
// Clamped to 2 … 45.  6.0 when the ±15 s window holds fewer than four
// whole blocks (a marker at or past the end, a rate below 10 Hz).  Times
// convert to samples by truncation, negative and NaN giving 0, too large
// ones saturating.  Pure.
double estimate_fade_secs(std::span<const float> mono, std::uint32_t sample_rate, double time_secs);

// estimate_fade_secs at time_secs of a mix whose markers lie at
// marker_times (any order, time_secs among them or not; non-finite ones
// ignored).  A fade reaches no further than the middle between its marker
// and the nearest other one, where the mix holds another handover, and,
// centred on its marker, no further on the other side either.  Where that
// reach is under 26 s, the witnesses' windows beyond it on either side (as
// far as the mix lasts) hold, repeated, the four bars just inside it (of
// the tempo heard within the reach), or all the reach holds on that side
// when that is shorter: the song as it plays nearest the fade.  There the
// bar contrast goes before the spectra, whose ends then hold the mix's own
// bars.  Without such a marker, estimate_fade_secs exactly.  Pure.
double estimate_fade_secs_among(std::span<const float> mono, std::uint32_t sample_rate, double time_secs,
                                std::span<const double> marker_times);

// Whether the energy falls during the 6 s before time_secs and rises
// during the 6 s after it: slope(before) < −0.001 and slope(after) > 0.001
// with 0.5 s blocks.  Both windows lie within the signal: past the end the
// window after is empty, so the answer is false.  Pure.
bool energy_falling_then_rising(std::span<const float> mono, std::uint32_t sample_rate, double time_secs);

// The RMS trend of window in blocks of block samples: (RMS of the last
// whole block − RMS of the first) ÷ the number of whole blocks; 0 for a
// window shorter than three blocks or a block of 0 samples.  Pure.
double slope(std::span<const float> window, std::size_t block);

}  // namespace engine::dj_profile_learn

// The fingerprint's JSON form: these keys in this order.
template <>
struct platform::json::Fields<engine::dj_profile_learn::TransitionFingerprint> {
  using R = engine::dj_profile_learn::TransitionFingerprint;
  static constexpr std::string_view name = "transition fingerprint";
  static constexpr auto fields =
      std::tuple{Field<R, double>{"time_secs", &R::time_secs},
                 Field<R, std::string>{"track_label", &R::track_label},
                 Field<R, double>{"fade_secs", &R::fade_secs},
                 Field<R, double>{"distance_to_downbeat_secs", &R::distance_to_downbeat_secs},
                 Field<R, double>{"distance_to_phrase_secs", &R::distance_to_phrase_secs},
                 Field<R, bool>{"energy_falling_into_rising", &R::energy_falling_into_rising}};
};
