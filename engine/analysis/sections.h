// Sections: a song cut into labelled spans of bars (intro, verse, chorus,
// bridge, outro) at its phrase boundaries, and their JSON form.
//
// Thread rules: pure; runs on the caller's thread.  Never fails: a song too
// short for phrases gives no sections.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/phrases.h"
#include "platform/json_record.h"

namespace engine::beat_grid {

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
