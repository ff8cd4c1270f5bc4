// The answers of the slot picture and drum grid commands, as the page
// receives them: JSON objects whose keys follow the tables at the end.
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/analysis/drums.h"
#include "engine/engine.h"
#include "platform/json_record.h"

namespace desktop::commands {

// What the disc picture shows at most of a song's fingerprint, and the
// points of its loudness outline.
inline constexpr std::size_t kDnaMaxHashes = 600;
inline constexpr std::size_t kDnaWaveformPoints = 96;

// The data of the generated disc picture of one song.
struct SlotDna {
  double bpm = 0.0;
  std::string camelot;          // "8B" style
  std::string key;              // "C major" style
  std::vector<double> hashes;   // the first kDnaMaxHashes fingerprint hashes, low 32 bits each
  std::vector<float> waveform;  // kDnaWaveformPoints RMS values of the mono mix; none without samples
  std::vector<double> chroma;   // the key's 12 chroma values
};

// One drum hit.
struct DrumHitInfo {
  double time_secs = 0.0;
  std::string kind;       // "kick", "snare" or "hihat"
  double velocity = 0.0;  // relative to the song's strongest hit
};

// One step of a bar: the largest velocity of each kind in it, or none.
struct DrumStepInfo {
  std::optional<double> kick;
  std::optional<double> snare;
  std::optional<double> hihat;
};

// One bar of the step pattern.
struct DrumBarPatternInfo {
  std::uint64_t bar_index = 0;
  double time_start_secs = 0.0;  // the bar's downbeat
  std::vector<DrumStepInfo> steps;
};

// The disc picture data of an analysis: tempo, key, the first 600 hashes,
// the RMS of 96 overview points of the mono mix, the chroma.
SlotDna slot_dna(const engine::SongAnalysis& analysis);

DrumHitInfo drum_hit_info(const engine::drums::DrumHit& hit);
DrumBarPatternInfo drum_bar_info(const engine::drums::DrumBar& bar);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::SlotDna> {
  using R = desktop::commands::SlotDna;
  static constexpr std::string_view name = "SlotDna";
  static constexpr auto fields = std::tuple{Field<R, double>{"bpm", &R::bpm},
                                            Field<R, std::string>{"camelot", &R::camelot},
                                            Field<R, std::string>{"key", &R::key},
                                            Field<R, std::vector<double>>{"hashes", &R::hashes},
                                            Field<R, std::vector<float>>{"waveform", &R::waveform},
                                            Field<R, std::vector<double>>{"chroma", &R::chroma}};
};

template <>
struct platform::json::Fields<desktop::commands::DrumHitInfo> {
  using R = desktop::commands::DrumHitInfo;
  static constexpr std::string_view name = "DrumHitInfo";
  static constexpr auto fields =
      std::tuple{Field<R, double>{"time_secs", &R::time_secs}, Field<R, std::string>{"kind", &R::kind},
                 Field<R, double>{"velocity", &R::velocity}};
};

template <>
struct platform::json::Fields<desktop::commands::DrumStepInfo> {
  using R = desktop::commands::DrumStepInfo;
  static constexpr std::string_view name = "DrumStepInfo";
  static constexpr auto fields =
      std::tuple{Field<R, std::optional<double>>{"kick", &R::kick}, Field<R, std::optional<double>>{"snare", &R::snare},
                 Field<R, std::optional<double>>{"hihat", &R::hihat}};
};

template <>
struct platform::json::Fields<desktop::commands::DrumBarPatternInfo> {
  using R = desktop::commands::DrumBarPatternInfo;
  static constexpr std::string_view name = "DrumBarPatternInfo";
  static constexpr auto fields = std::tuple{Field<R, std::uint64_t>{"bar_index", &R::bar_index},
                                            Field<R, double>{"time_start_secs", &R::time_start_secs},
                                            Field<R, std::vector<desktop::commands::DrumStepInfo>>{"steps", &R::steps}};
};
