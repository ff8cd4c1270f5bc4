// Transitions heard as a DJ hears them: pairs of generated songs, analysed
// as the application analyses them, mixed by the finder with the page's
// default options; B's kicks must fall on A's beats, through the end of the
// fade and in B's tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

#include "engine/engine.h"
#include "engine/mixing/finder.h"
#include "engine/mixing/tempo_match.h"
#include "platform/dirs.h"
#include "tests/support/beat_pairs.h"
#include "tests/support/page_config.h"

namespace testsupport {

void PrintTo(const BeatPair& pair, std::ostream* os) { *os << pair.name; }

}  // namespace testsupport

namespace engine {
namespace {

using testsupport::BeatPair;

SongAnalysis analysed(const platform::ScopedTempDir& dir, const std::string& name,
                      const testsupport::GrooveSong& song) {
  const auto path = dir.path() / name;
  testsupport::write_float_wav(path, testsupport::make_groove_song(song));
  auto a = analyze_song(path);
  EXPECT_TRUE(a.has_value());
  return a ? std::move(*a) : SongAnalysis{};
}

// How far a time lies from the nearest beat of a grid (s).
double off_grid(double t, const beat_grid::BeatGrid& g) {
  const double k = (t - g.first_beat) / g.beat_period;
  return std::abs(k - std::round(k)) * g.beat_period;
}

class BeatMatched : public ::testing::TestWithParam<BeatPair> {};

TEST_P(BeatMatched, BsKicksFallOnAsBeatsThroughTheFadeAndAfterIt) {
  const BeatPair& pair = GetParam();
  const platform::ScopedTempDir dir;
  const SongAnalysis a = analysed(dir, "a.wav", pair.a);
  const SongAnalysis b = analysed(dir, "b.wav", pair.b);
  ASSERT_TRUE(a.beat_grid && b.beat_grid);
  const auto r = find_transition(a, b, testsupport::page_defaults());

  // The points reported are on the songs' own beats, B's as they are
  // counted against A's (its beats split in two at half time).
  EXPECT_LT(off_grid(r.exit_time, *a.beat_grid), 1e-6) << r.exit_time;
  beat_grid::BeatGrid b_counted = *b.beat_grid;
  b_counted.beat_period *= std::min(tempo_match(a.bpm, b.bpm).b_beats_per_a_beat, 1.0);
  EXPECT_LT(off_grid(r.entry_time, b_counted), 1e-6) << r.entry_time;

  const auto m = testsupport::match_beats(r.mono, r.sample_rate, r.fade_start, r.exit_time, pair, 20.0, 0.010);
  // The check itself hears A's kicks on A's beats in the lead-in.
  if (m.lead_kicks >= 4) {
    EXPECT_GE(m.lead_on_grid, m.lead_kicks * 95 / 100) << m.lead_kicks << " in the lead-in";
  }
  // Nearly all of B's kicks are heard, and at least 95 % of them on A's
  // beats (at B's kick places) within 10 ms.
  EXPECT_GE(m.late_kicks, m.late_expected * 9 / 10) << m.late_expected << " expected";
  EXPECT_GE(static_cast<double>(m.late_on_grid), 0.95 * static_cast<double>(m.late_kicks))
      << m.late_on_grid << " of " << m.late_kicks << " on A's grid";

  // B plays at the octave of A's tempo nearest its own: in the tail its
  // bars last four of its beats of that octave, within 0.2 %.
  const double b_beat = 60.0 / pair.a.bpm * testsupport::a_beats_per_b_beat(pair);
  const auto tail = std::span<const float>(r.mono).subspan(r.fade_start + r.fade_len);
  const double bar = testsupport::kick_bar_period(tail, r.sample_rate, 4.0 * b_beat);
  EXPECT_NEAR(bar / (4.0 * b_beat), 1.0, 0.002) << "B's bar in the tail: " << bar << " s";
}

std::string pair_name(const ::testing::TestParamInfo<BeatPair>& info) {
  std::string name;
  for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pairs, BeatMatched, ::testing::ValuesIn(testsupport::beat_pairs()), pair_name);
INSTANTIATE_TEST_SUITE_P(Octaves, BeatMatched, ::testing::ValuesIn(testsupport::octave_pairs()), pair_name);

}  // namespace
}  // namespace engine
