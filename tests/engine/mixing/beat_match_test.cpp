// Transitions heard as a DJ hears them: pairs of generated songs, analysed
// as the application analyses them, mixed by the finder with the page's
// default options; B's kicks must fall on A's beats, through the end of the
// fade and in B's tail.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/engine.h"
#include "engine/mixing/finder.h"
#include "platform/dirs.h"
#include "tests/support/beat_pairs.h"
#include "tests/support/page_config.h"

namespace engine {
namespace {

using testsupport::BeatPair;

SongAnalysis analysed(const platform::ScopedTempDir& dir, const std::string& name, const testsupport::GrooveSong& song) {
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

class BeatMatched : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BeatMatched, BsKicksFallOnAsBeatsThroughTheFadeAndAfterIt) {
  const BeatPair pair = testsupport::beat_pairs()[GetParam()];
  SCOPED_TRACE(pair.name);
  const platform::ScopedTempDir dir;
  const SongAnalysis a = analysed(dir, "a.wav", pair.a);
  const SongAnalysis b = analysed(dir, "b.wav", pair.b);
  ASSERT_TRUE(a.beat_grid && b.beat_grid);
  const auto r = find_transition(a, b, testsupport::page_defaults());

  // The points reported are on the songs' own beats.
  EXPECT_LT(off_grid(r.exit_time, *a.beat_grid), 1e-6) << r.exit_time;
  EXPECT_LT(off_grid(r.entry_time, *b.beat_grid), 1e-6) << r.entry_time;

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
}

INSTANTIATE_TEST_SUITE_P(Pairs, BeatMatched, ::testing::Range<std::size_t>(0, testsupport::beat_pairs().size()));

}  // namespace
}  // namespace engine
