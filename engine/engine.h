// The engine's entry for analysing a song: one call decodes a file once and
// runs every per-song measurement over its mono mix, in a fixed order, into
// one SongAnalysis.
//
// Thread rules: everything here runs on the caller's thread and starts no
// threads.  A returned SongAnalysis is immutable and may be shared between
// threads; its audio is shared read-only.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analysis/audio_data.h"
#include "engine/analysis/beat_grid.h"
#include "engine/analysis/candidates.h"
#include "engine/analysis/decoder.h"
#include "engine/analysis/fingerprint.h"
#include "engine/analysis/key.h"
#include "engine/analysis/progress.h"
#include "engine/analysis/sections.h"
#include "engine/lyrics/lyrics.h"

namespace engine {

// Everything known about one analysed song; built only by analyze_song.
// A plain value, shared behind a shared_ptr<const SongAnalysis>.
struct SongAnalysis {
  SharedAudio audio;            // the decoded file, kept whole for rendering
  double bpm = 120.0;           // beats per minute
  double bpm_confidence = 0.0;  // 0 … 1
  key::KeyResult key;
  std::vector<candidates::Zone> zones;  // at most kMaxZones
  double loudness = -70.0;              // dB on the integrated-loudness scale
  float peak = 0.0f;                    // largest |mono sample|
  fingerprint::AudioFingerprint fingerprint;
  std::optional<beat_grid::BeatGrid> beat_grid;  // always present after analysis
  std::vector<beat_grid::PhraseBoundary> phrases;
  std::vector<beat_grid::Section> sections;
  std::optional<LyricResult> lyric_result;           // always empty after analysis
  std::optional<std::filesystem::path> source_path;  // always present after analysis
};

// Transition zones asked of the zone finder per song.
inline constexpr std::size_t kMaxZones = 5;

// Decodes the file at path and analyses its mono mix at the file's own rate:
// tempo, key, zones, loudness and peak, fingerprint, beat grid, phrases and
// sections.  Only decoding fails, with its DecoderError; after a successful
// decode the analysis always completes.  Progress goes nowhere.
std::expected<SongAnalysis, DecoderError> analyze_song(const std::filesystem::path& path);

// As analyze_song, reporting to progress in this order (stage, fraction):
// (0, 0.0) before decoding; then (0, 1.0), (1, 0.0), (1, 1.0), (2, 0.0),
// (2, 1.0), (3, 0.0), (3, 1.0), (7, 1.0).  A decode failure returns after
// the first report.
std::expected<SongAnalysis, DecoderError> analyze_song_with_progress(const std::filesystem::path& path,
                                                                     const ProgressReporter& progress);

}  // namespace engine
