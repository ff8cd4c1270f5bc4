#include "engine/mixing/song_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/candidates.h"
#include "engine/analysis/phrases.h"
#include "engine/mixing/finder.h"
#include "tests/support/page_config.h"
#include "tests/support/songs.h"

namespace engine {
namespace {

using crossfade::CrossfadeConfig;
using crossfade::CrossfadeResult;

// A generated song analysed as analyze_song would, without the file: its
// grid, phrases and zones from its own audio.
SongAnalysis analysed(double bpm, std::uint32_t rate, std::uint32_t seed, float gain = 0.5f) {
  testsupport::SongSpec spec;
  spec.bpm = bpm;
  spec.sample_rate = rate;
  spec.seconds = 64.0;
  spec.first_beat = 0.2;
  spec.breakdowns = {{24.0, 32.0}};
  spec.seed = seed;
  spec.gain = gain;
  SongAnalysis a;
  a.audio = std::make_shared<const AudioData>(testsupport::to_audio(testsupport::make_song(spec)));
  a.bpm = bpm;
  a.beat_grid = beat_grid::build_beat_grid(a.audio->mono, rate, bpm);
  a.phrases = beat_grid::detect_phrases(a.audio->mono, rate, *a.beat_grid);
  a.zones = candidates::find_zones(a.audio->mono, rate, bpm, kMaxZones);
  return a;
}

void expect_same_options(const std::vector<TransitionOption>& given, const std::vector<TransitionOption>& fresh,
                         const std::string& what) {
  ASSERT_EQ(given.size(), fresh.size()) << what;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const scorer::ScoredTransition &g = given[i].scored, &f = fresh[i].scored;
    EXPECT_EQ(given[i].exit_time, fresh[i].exit_time) << what << " option " << i;
    EXPECT_EQ(given[i].entry_time, fresh[i].entry_time) << what << " option " << i;
    EXPECT_EQ(g.energy, f.energy) << what << " option " << i;
    EXPECT_EQ(g.frequency, f.frequency) << what << " option " << i;
    EXPECT_EQ(g.rhythm, f.rhythm) << what << " option " << i;
    EXPECT_EQ(g.bar_energy, f.bar_energy) << what << " option " << i;
    EXPECT_EQ(g.total, f.total) << what << " option " << i;
  }
}

void expect_same_render(const CrossfadeResult& given, const CrossfadeResult& fresh, const std::string& what) {
  EXPECT_EQ(given.exit_time, fresh.exit_time) << what;
  EXPECT_EQ(given.entry_time, fresh.entry_time) << what;
  EXPECT_EQ(given.fade_start, fresh.fade_start) << what;
  EXPECT_EQ(given.fade_len, fresh.fade_len) << what;
  EXPECT_EQ(given.sample_rate, fresh.sample_rate) << what;
  // Sample for sample: a cached measure that drifts by one rounding shows
  // in the gain of every sample.
  EXPECT_TRUE(given.left == fresh.left) << what;
  EXPECT_TRUE(given.right == fresh.right) << what;
  EXPECT_TRUE(given.mono == fresh.mono) << what;
}

TEST(SongMeasures, GivenTheFinderAnswersAsItDoesMeasuringItself) {
  const SongAnalysis at_120 = analysed(120.0, 11025, 3);
  const SongAnalysis at_126 = analysed(126.0, 11025, 7, 0.2f);
  const SongAnalysis also_120 = analysed(120.0, 11025, 5, 0.8f);
  const SongAnalysis at_8k = analysed(124.0, 8000, 9);
  CrossfadeConfig plain = testsupport::page_defaults();
  plain.eq = crossfade::EqMode::off();
  plain.max_lead_secs.reset();
  CrossfadeConfig placed = testsupport::page_defaults();
  placed.preferred_exit_time = 40.3;
  placed.preferred_entry_time = 12.1;
  struct Case {
    std::string what;
    const SongAnalysis* a;
    const SongAnalysis* b;
    CrossfadeConfig config;
  };
  const Case cases[] = {
      {"B stretched, DJ style", &at_120, &at_126, testsupport::page_defaults()},
      {"B slowed, plain fade, whole tail", &at_126, &at_120, plain},
      {"B played as it is", &at_120, &also_120, testsupport::page_defaults()},
      {"points asked for", &at_126, &also_120, placed},
      // B is brought to A's rate, so its measures at its own rate do not hold.
      {"B at another rate", &at_120, &at_8k, testsupport::page_defaults()},
      {"A at another rate", &at_8k, &at_126, plain},
  };
  for (const Case& c : cases) {
    const SongMeasures measures_a = measure_song(*c.a);
    const SongMeasures measures_b = measure_song(*c.b);
    const GivenMeasures given{&measures_a, &measures_b};
    expect_same_options(find_transition_options_with_profile(*c.a, *c.b, 5, nullptr, given),
                        find_transition_options_with_profile(*c.a, *c.b, 5, nullptr), c.what);
    // Where the music ends as well, which ranks the options that need more.
    const TransitionRoom room{20.0, 40.0};
    expect_same_options(find_transition_options_with_profile(*c.a, *c.b, 5, nullptr, given, room),
                        find_transition_options_with_profile(*c.a, *c.b, 5, nullptr, {}, room), c.what + ", room");
    expect_same_render(find_transition(*c.a, *c.b, c.config, given), find_transition(*c.a, *c.b, c.config), c.what);
    // Either one alone is as good.
    expect_same_render(find_transition(*c.a, *c.b, c.config, {nullptr, &measures_b}),
                       find_transition(*c.a, *c.b, c.config), c.what + ", B's alone");
  }
}

TEST(SongMeasures, AreTakenOfTheMixAndBothChannels) {
  // The right channel is louder than the mix's loudness suggests: the gain
  // limit reads the channels' peak.
  testsupport::Stereo s;
  s.sample_rate = 8000;
  s.left.assign(8000 * 10, 0.1f);
  s.right.assign(8000 * 10, -0.1f);
  s.right[1234] = -0.9f;
  SongAnalysis a;
  a.audio = std::make_shared<const AudioData>(testsupport::to_audio(s));
  const SongMeasures m = measure_song(a);
  EXPECT_EQ(m.loudness, normalize::measure_loudness(a.audio->mono).loudness);
  EXPECT_EQ(m.peak, 0.9f);
  EXPECT_EQ(m.audible_end, 10.0);  // the channels sound though the mix is silent
  EXPECT_TRUE(m.scoring.zones.empty());
  EXPECT_TRUE(m.scoring.bar_energies.empty());
}

TEST(AudibleEnd, IsWhereTheMusicStopsNotWhereTheFileDoes) {
  // A steady tone at 0.5 for 87.9 s of a 100 s file, then what follows it.
  constexpr std::uint32_t kRate = 8000;
  struct Case {
    const char* what;
    double after;     // level of what follows the tone
    double expected;  // s
  };
  const Case cases[] = {
      {"silence", 0.0, 87.9},
      {"dither 63 dB below the peak", 0.0005, 87.9},
      {"a quiet outro 30 dB down", 0.016, 100.0},
  };
  for (const auto& c : cases) {
    const std::vector<float> mono = testsupport::sampled(100.0, kRate, [&](double t) {
      return (t < 87.9 ? 0.5 : c.after) * std::sin(2.0 * std::numbers::pi * 220.0 * t);
    });
    EXPECT_NEAR(audible_end(testsupport::to_audio(mono, kRate), 0.5f), c.expected, kAudibleBlockSecs) << c.what;
  }
  EXPECT_EQ(audible_end(testsupport::to_audio(std::vector<float>(kRate, 0.0f), kRate), 0.0f), 0.0);
  EXPECT_EQ(audible_end(testsupport::to_audio(std::vector<float>{}, kRate), 0.0f), 0.0);
  // A song that plays to its last sample ends there, part of a block and
  // all.
  EXPECT_NEAR(audible_end(testsupport::to_audio(testsupport::sine(220, 3.01, kRate), kRate), 0.5f), 3.01, 1e-9);
}

}  // namespace
}  // namespace engine
