/*
 * Flattens the engine's analysis, drum hits and bar grids into records that own their values, so
 * an answer can outlive the analysis it came from.
 */
#include "desktop/commands/slot_picture_records.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/analysis/waveform.h"

namespace desktop::commands {

SlotDna slot_dna(const engine::SongAnalysis& analysis) {
  SlotDna dna;
  dna.bpm = analysis.bpm;
  dna.camelot = analysis.key.camelot();
  dna.key = analysis.key.text();
  const auto& hashes = analysis.fingerprint.hashes;
  const std::size_t n = std::min(hashes.size(), kDnaMaxHashes);
  dna.hashes.reserve(n);
  // The narrowing keeps the low 32 bits, which a double holds exactly: 2^32 + 5 becomes 5.
  for (std::size_t i = 0; i < n; ++i) dna.hashes.push_back(static_cast<double>(static_cast<std::uint32_t>(hashes[i])));
  if (analysis.audio) {
    const auto overview =
        engine::waveform::generate_overview(analysis.audio->mono, analysis.audio->sample_rate, kDnaWaveformPoints);
    dna.waveform.reserve(overview.points.size());
    for (const auto& p : overview.points) dna.waveform.push_back(p.rms);
  }
  dna.chroma.assign(analysis.key.chroma.begin(), analysis.key.chroma.end());
  return dna;
}

DrumHitInfo drum_hit_info(const engine::drums::DrumHit& hit) {
  static constexpr std::array<std::string_view, 3> kKinds = {"kick", "snare", "hihat"};
  // The kind's number is the index, so kKinds must follow the enum's order; a number past the end,
  // such as 3, is clamped to 2 and reads "hihat".
  const auto k = std::min(static_cast<std::size_t>(hit.kind), kKinds.size() - 1);
  return DrumHitInfo{hit.time, std::string(kKinds[k]), hit.velocity};
}

DrumBarPatternInfo drum_bar_info(const engine::drums::DrumBar& bar) {
  DrumBarPatternInfo info{bar.bar_index, bar.time_start_secs, {}};
  info.steps.reserve(bar.steps.size());
  // Steps without hits are kept too, so an entry's index stays its position in the bar.
  for (const auto& s : bar.steps) info.steps.push_back(DrumStepInfo{s.kick, s.snare, s.hihat});
  return info;
}

}  // namespace desktop::commands
