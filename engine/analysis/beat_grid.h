// A song's musical time: an evenly spaced beat grid at the detected tempo
// with a downbeat on every fourth beat, the RMS energy of every bar, phrase
// boundaries where the bar energies change, and labelled sections cut
// at those boundaries.
//
// Thread rules: every function here is pure and runs on the caller's thread;
// build_beat_grid (the form without an envelope) makes its own FFT plan
// (construction takes the FFT planner lock).  None of them fails: short,
// silent or degenerate input gives an empty or minimal result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/analysis/bpm.h"
#include "platform/json_record.h"

namespace engine::beat_grid {

// Beat times over the whole song.  A plain copyable value.
struct BeatGrid {
  std::vector<double> beats;           // seconds, ascending: first_beat + k × beat_period below the duration
  std::vector<std::size_t> downbeats;  // indices into beats: 0, 4, 8, …
  double bpm = 0.0;                    // the tempo the grid was built from; 0 for an empty grid
  double first_beat = 0.0;             // seconds, the first downbeat: 0 ≤ first_beat < 4 × beat_period
  double beat_period = 0.0;            // 60 ÷ bpm seconds; 0 for an empty grid
};

// Lays the grid over mono (samples at sample_rate Hz) at bpm.  Its phase
// puts the beats on the attacks of the kicks (to about a millisecond; a
// phase within 9 ms of a period boundary counts as 0), found near the phase
// at which the onset envelope of the whole song, with the low band (kick
// drums) weighted above the rest, folds highest, or near its off-beat when
// that clearly holds the kicks.  first_beat is the first downbeat: the one
// of the first four grid beats at or after 0 whose place in the bar the
// music changes on most, so 0 ≤ first_beat < 4 × beat_period.  Silence or
// audio shorter than one envelope frame gives first_beat 0.  A bpm that is
// zero, negative or not finite, a zero rate, or a period shorter than one
// sample gives an empty grid (no beats, no downbeats, bpm, first_beat and
// beat_period 0).
BeatGrid build_beat_grid(std::span<const float> mono, std::uint32_t sample_rate, double bpm);

// As build_beat_grid, from bands = bpm::onset_bands(mono, sample_rate)
// already made by the caller.
BeatGrid grid_from_bands(std::span<const float> mono, const bpm::OnsetBands& bands, std::uint32_t sample_rate,
                         double bpm);

// The time in seconds of bar `bar` (the bar that starts at downbeat `bar`);
// a bar past the end maps to the last downbeat.  0.0 for a grid without
// beats or downbeats.
double bar_time(const BeatGrid& grid, std::size_t bar);

// One RMS value per bar, over the mono samples from each downbeat to the
// next (the part after the last downbeat is not a bar); 0.0 for a bar
// without samples.  Empty with fewer than two downbeats.
std::vector<double> per_bar_energy(std::span<const float> mono, std::uint32_t sample_rate, const BeatGrid& grid);

// A bar where a phrase starts: the music changes there, the next 4 or 8 bars
// against the ones before.  A plain copyable value.
struct PhraseBoundary {
  double time_secs = 0.0;       // time of the bar where the phrase starts
  std::size_t bar_index = 0;    // that bar's number
  double strength = 0.0;        // cosine similarity of both sides, above 0.65 … 1
  std::size_t period_bars = 0;  // 4 or 8: the phrase length that matched best
};

// The phrase boundaries in bar order: the bars where the level or pattern
// of the bar energies changes most, clearly more than from one bar to the
// next, on the song's 4-bar grid.  None with fewer than 8 bars, in steady
// music or in silence.
std::vector<PhraseBoundary> detect_phrases(std::span<const float> mono, std::uint32_t sample_rate,
                                           const BeatGrid& grid);

// Section labels; the value is the stored number.  The analysis never makes
// Other; it is accepted when a stored section is read back.
enum class SectionKind : std::uint8_t { Intro = 0, Verse = 1, Chorus = 2, Bridge = 3, Outro = 4, Other = 5 };

// "Intro", "Verse", "Chorus", "Bridge", "Outro", "Other".
std::string_view text(SectionKind kind);
// The kind named by exactly one of those six texts; nullopt for any other.
std::optional<SectionKind> section_kind_from_text(std::string_view text);

// A labelled span of bars.  A plain copyable value.
struct Section {
  SectionKind kind = SectionKind::Other;
  std::size_t bar_start = 0;     // first bar
  std::size_t bar_end = 0;       // bar after the last one
  double time_start_secs = 0.0;  // time of bar_start
  double time_end_secs = 0.0;    // time of bar_end; the song's end for the last section
  double mean_energy = 0.0;      // mean of the section's bar energies
  double confidence = 0.0;       // 0.5 … 1.0
};

// The sections in time order, contiguous, covering every bar, cut at the
// phrase boundaries and labelled from their energy and recurrence.  None
// with fewer than 8 bars or without downbeats.
std::vector<Section> detect_sections(std::span<const float> mono, std::uint32_t sample_rate, const BeatGrid& grid,
                                     std::span<const PhraseBoundary> phrases);

}  // namespace engine::beat_grid

// The JSON form of a section: an object with the keys kind, bar_start,
// bar_end, time_start_secs, time_end_secs, mean_energy, confidence in that
// order, the kind as its text.  Read back from such an object (keys in any
// order, unknown keys ignored) or from an array of the seven values in key
// order; the failures are "invalid section: " and the cause, as
// platform/json_record.h lists them (for example "invalid section: unknown
// kind \"chorus\"").
template <>
struct platform::json::Choices<engine::beat_grid::SectionKind> {
  static constexpr std::array<std::string_view, 6> names = {"Intro", "Verse", "Chorus", "Bridge", "Outro", "Other"};
};

template <>
struct platform::json::Fields<engine::beat_grid::Section> {
  using R = engine::beat_grid::Section;
  static constexpr std::string_view name = "section";
  static constexpr auto fields = std::tuple{Field<R, engine::beat_grid::SectionKind>{"kind", &R::kind},
                                            Field<R, std::size_t>{"bar_start", &R::bar_start},
                                            Field<R, std::size_t>{"bar_end", &R::bar_end},
                                            Field<R, double>{"time_start_secs", &R::time_start_secs},
                                            Field<R, double>{"time_end_secs", &R::time_end_secs},
                                            Field<R, double>{"mean_energy", &R::mean_energy},
                                            Field<R, double>{"confidence", &R::confidence}};
};
