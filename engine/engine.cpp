/*
 * Runs the whole analysis of one song in sequence on the calling thread: decode, tempo, key,
 * zones, loudness, fingerprint, then beat grid, phrases and sections. Later steps take earlier
 * results, so the tempo must come before the zones and the grid, and the phrases before the
 * sections. Decoding is the one step whose error is returned.
 */
#include "engine/engine.h"

#include <memory>
#include <utility>

#include "engine/analysis/bpm.h"
#include "engine/analysis/normalize.h"

namespace engine {

std::expected<SongAnalysis, DecoderError> analyze_song(const std::filesystem::path& path) {
  return analyze_song_with_progress(path, ProgressReporter());
}

std::expected<SongAnalysis, DecoderError> analyze_song_with_progress(const std::filesystem::path& path,
                                                                     const ProgressReporter& progress) {
  progress.report(AnalysisStage::DecodingAudio, 0.0);
  auto decoded = decoder::decode_file(path);
  // On failure the last report stays at DecodingAudio 0.0, and Complete is never sent.
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // The decoded audio is moved into shared ownership before the span is taken, so mono views the
  // samples that the result also holds.
  const auto audio = std::make_shared<const AudioData>(std::move(*decoded));
  const std::span<const float> mono = audio->mono;
  const std::uint32_t rate = audio->sample_rate;
  progress.report(AnalysisStage::DecodingAudio, 1.0);

  SongAnalysis analysis;
  analysis.audio = audio;

  // The tempo and the beat grid read the same onset envelopes; they are
  // made once here rather than once by each.
  progress.report(AnalysisStage::DetectingBpm, 0.0);
  const bpm::OnsetBands onsets = bpm::onset_bands(mono, rate);
  const bpm::TempoEstimate tempo = bpm::tempo_from_bands(onsets, rate);
  analysis.bpm = tempo.bpm;
  analysis.bpm_confidence = tempo.confidence;
  progress.report(AnalysisStage::DetectingBpm, 1.0);

  progress.report(AnalysisStage::DetectingKey, 0.0);
  analysis.key = key::detect_key(mono, rate);
  progress.report(AnalysisStage::DetectingKey, 1.0);

  progress.report(AnalysisStage::FindingZones, 0.0);
  analysis.zones = candidates::find_zones(mono, rate, analysis.bpm, kMaxZones);
  progress.report(AnalysisStage::FindingZones, 1.0);

  // The steps from here to the sections send no reports, so an observer sees a pause between
  // FindingZones 1.0 and Complete.
  const normalize::Loudness loudness = normalize::measure_loudness(mono);
  analysis.loudness = loudness.loudness;
  analysis.peak = loudness.peak;

  analysis.fingerprint = fingerprint::fingerprint(mono, rate);

  beat_grid::BeatGrid grid = beat_grid::grid_from_bands(mono, rate, analysis.bpm);
  analysis.phrases = beat_grid::detect_phrases(mono, rate, grid);
  analysis.sections = beat_grid::detect_sections(mono, rate, grid, analysis.phrases);
  // The grid is moved last because both detection calls above still read it.
  analysis.beat_grid = std::move(grid);

  progress.report(AnalysisStage::Complete, 1.0);
  analysis.source_path = path;
  return analysis;
}

}  // namespace engine
