#include "engine/analysis/beat_grid.h"
#include "engine/analysis/sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/analysis/bpm.h"
#include "tests/support/bar_levels.h"
#include "tests/support/grooves.h"
#include "tests/support/songs.h"

namespace {

using engine::beat_grid::bar_energy_similarity;
using engine::beat_grid::bar_time;
using engine::beat_grid::BeatGrid;
using engine::beat_grid::build_beat_grid;
using engine::beat_grid::detect_phrases;
using engine::beat_grid::detect_sections;
using engine::beat_grid::grid_from_bands;
using engine::beat_grid::per_bar_energy;

// The largest distance (s) of a grid beat below `until` from the nearest
// true beat first_beat + k × period.
double worst_error(const BeatGrid& grid, double first_beat, double period, double until) {
  double worst = 0.0;
  for (double t : grid.beats) {
    if (t >= until) break;
    const double k = std::round((t - first_beat) / period);
    worst = std::max(worst, std::abs(t - (first_beat + k * period)));
  }
  return worst;
}

void expect_evenly_spaced(const BeatGrid& grid, double duration) {
  ASSERT_FALSE(grid.beats.empty());
  double t = grid.first_beat;
  for (double beat : grid.beats) {
    EXPECT_EQ(beat, t);
    t += grid.beat_period;
  }
  EXPECT_GE(t, duration) << "the grid stops short of the end";
  for (std::size_t i = 0; i < grid.downbeats.size(); ++i) EXPECT_EQ(grid.downbeats[i], 4 * i);
  EXPECT_EQ(grid.downbeats.size(), (grid.beats.size() + 3) / 4);
}

// ---- Phase from the whole song ----

struct PhaseCase {
  double bpm;
  double first_beat;      // s
  double drumless_intro;  // s
  double seconds;
  std::uint32_t rate;
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
  *os << c.bpm << " BPM, first beat " << c.first_beat << " s, " << c.drumless_intro << " s without drums, " << c.seconds
      << " s at " << c.rate << " Hz";
}

class GridPhase : public testing::TestWithParam<PhaseCase> {};

// The grid sits on the song's beats wherever its first beat lies between
// period multiples, also behind a long intro without drums, from the true
// tempo and from the detected one alike.
TEST_P(GridPhase, BeatsLieOnTheSongsBeats) {
  const PhaseCase c = GetParam();
  testsupport::SongSpec spec;
  spec.bpm = c.bpm;
  spec.first_beat = c.first_beat;
  spec.drumless_intro = c.drumless_intro;
  spec.seconds = c.seconds;
  spec.sample_rate = c.rate;
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_song(spec));
  const engine::bpm::OnsetBands onsets = engine::bpm::onset_bands(audio.mono, c.rate);
  const double period = 60.0 / c.bpm;

  const double detected = engine::bpm::tempo_from_bands(onsets, c.rate).bpm;
  ASSERT_NEAR(detected, c.bpm, 0.02);
  for (double tempo : {c.bpm, detected}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo);
    const BeatGrid grid = grid_from_bands(audio.mono, c.rate, tempo);
    EXPECT_EQ(grid.bpm, tempo);
    EXPECT_NEAR(grid.first_beat, c.first_beat, 0.010);
    EXPECT_GE(grid.first_beat, 0.0);
    EXPECT_LT(grid.first_beat, grid.beat_period);
    EXPECT_LT(worst_error(grid, c.first_beat, period, 60.0), 0.010);
    EXPECT_LT(worst_error(grid, c.first_beat, period, c.seconds), 0.025);
    expect_evenly_spaced(grid, audio.duration_secs());
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedSongs, GridPhase,
                         testing::Values(
                             // between two period multiples: every beat of a grid in phase
                             // with t = 0 would fall between the kicks
                             PhaseCase{120.0, 0.25, 0.0, 62.0, 44100}, PhaseCase{128.0, 0.137, 12.0, 75.0, 44100},
                             PhaseCase{100.0, 0.4, 16.0, 120.0, 22050},
                             // a period of exactly 60 envelope frames, from the start
                             PhaseCase{86.1328125, 0.0, 8.0, 62.0, 44100}),
                         [](const testing::TestParamInfo<PhaseCase>& info) {
                           const PhaseCase& c = info.param;
                           return std::to_string(static_cast<int>(c.bpm)) + "bpm_first" +
                                  std::to_string(static_cast<int>(std::lround(c.first_beat * 1000))) + "ms_intro" +
                                  std::to_string(static_cast<int>(c.drumless_intro)) + "s_" + std::to_string(c.rate);
                         });

// ---- On the kick, not the off-beat ----

struct KickCase {
  const char* name;
  testsupport::Groove groove;
  double bpm;
  double first_beat;  // s, the first kick; under one period
  std::uint32_t seed;
};

void PrintTo(const KickCase& c, std::ostream* os) { *os << c.name; }

class GridOnTheKick : public testing::TestWithParam<KickCase> {};

// Loud off-beat hi-hats, open or closed, a clap on 2 and 4 and a bass on the
// off-beats make more flux over the whole spectrum than the kick does; the
// grid still lies on the kicks (it used to sit half a beat late, on the
// hats), and on the backbeat patterns as before.  From the detected tempo,
// as the analysis runs it.
TEST_P(GridOnTheKick, FirstBeatAndEveryBeatOnTheKicks) {
  const KickCase& c = GetParam();
  testsupport::GrooveSong song = testsupport::steady_song(c.groove, c.bpm, 30.0, c.first_beat, c.seed);
  song.jitter_secs = 0.001;
  song.level_spread = 0.1;
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_groove_song(song));
  const engine::bpm::OnsetBands onsets = engine::bpm::onset_bands(audio.mono, audio.sample_rate);
  const double bpm = engine::bpm::tempo_from_bands(onsets, audio.sample_rate).bpm;
  ASSERT_NEAR(bpm, c.bpm, 0.05);
  const BeatGrid grid = grid_from_bands(audio.mono, audio.sample_rate, bpm);
  EXPECT_NEAR(grid.first_beat, c.first_beat, 0.010);
  EXPECT_LT(worst_error(grid, c.first_beat, 60.0 / c.bpm, audio.duration_secs()), 0.010);
}

testsupport::Groove with_offbeat_bass(testsupport::Groove g, double level) {
  for (double beat : {0.5, 1.5, 2.5, 3.5}) g.hits.push_back({beat, testsupport::Voice::Bass, level, 0.45});
  return g;
}

INSTANTIATE_TEST_SUITE_P(
    DjPatterns, GridOnTheKick,
    testing::Values(KickCase{"house_open_hat_half_the_kick", testsupport::four_on_the_floor(0.5, true), 125.0, 0.21, 1},
                    KickCase{"house_open_hat_a_third", testsupport::four_on_the_floor(0.33, true), 122.0, 0.37, 2},
                    KickCase{"house_closed_hat_a_fifth", testsupport::four_on_the_floor(0.2, false), 125.0, 0.21, 3},
                    KickCase{"house_closed_hat_half_the_kick", testsupport::four_on_the_floor(0.5, false), 128.0, 0.06,
                             4},
                    KickCase{"house_bass_as_loud_as_the_kick",
                             with_offbeat_bass(testsupport::four_on_the_floor(0.5, true, false), 1.0), 124.0, 0.27, 5},
                    KickCase{"techno", testsupport::techno(), 134.0, 0.1, 6},
                    KickCase{"rock_backbeat", testsupport::backbeat(), 110.0, 0.3, 7},
                    KickCase{"pop_backbeat", testsupport::pop_eighths(), 126.0, 0.17, 8},
                    KickCase{"hip_hop", testsupport::hip_hop(), 92.0, 0.15, 9},
                    KickCase{"drum_and_bass", testsupport::breakbeat(), 172.0, 0.1, 10},
                    KickCase{"trap", testsupport::trap(), 140.0, 0.12, 11}),
    [](const testing::TestParamInfo<KickCase>& info) { return std::string(info.param.name); });

// ---- Grid layout ----

TEST(GridLayout, TenSecondsAt120BpmFromZero) {
  testsupport::SongSpec spec;
  spec.seconds = 10.0;
  const std::vector<float> mono = testsupport::to_audio(testsupport::make_song(spec)).mono;
  const BeatGrid grid = build_beat_grid(mono, 44100, 120.0);
  EXPECT_EQ(grid.first_beat, 0.0);
  EXPECT_EQ(grid.beat_period, 0.5);
  ASSERT_EQ(grid.beats.size(), 20u);
  EXPECT_EQ(grid.beats.back(), 9.5);
  EXPECT_EQ(grid.downbeats, (std::vector<std::size_t>{0, 4, 8, 12, 16}));
  EXPECT_EQ(per_bar_energy(mono, 44100, grid).size(), 4u);  // the last downbeat starts no bar
  expect_evenly_spaced(grid, 10.0);
}

// Short clicks are located a few milliseconds earlier than kick drums; a
// track that opens on a click at 0 must keep that click as its first beat
// and first downbeat, not lose it to the end of the first period.
TEST(GridLayout, ClickTracksFromZeroKeepTheirOpeningBeat) {
  for (const double bpm : {90.0, 120.0, 128.0, 174.0}) {
    for (const std::uint32_t rate : {44100u, 48000u}) {
      const std::vector<float> clicks = testsupport::click_track(bpm, rate, 20.0);
      const BeatGrid grid = build_beat_grid(clicks, rate, bpm);
      EXPECT_EQ(grid.first_beat, 0.0) << bpm << " BPM at " << rate << " Hz";
      ASSERT_FALSE(grid.downbeats.empty());
      EXPECT_EQ(grid.beats[grid.downbeats[0]], 0.0);
    }
  }
}

TEST(GridLayout, SilenceHasOneIntroAndNoPhrases) {
  const std::vector<float> silence(60 * 44100, 0.0f);
  const BeatGrid grid = build_beat_grid(silence, 44100, 120.0);
  EXPECT_EQ(grid.first_beat, 0.0);
  EXPECT_EQ(grid.beats.size(), 120u);
  const std::vector<double> energies = per_bar_energy(silence, 44100, grid);
  EXPECT_EQ(energies, std::vector<double>(29, 0.0));
  const auto phrases = detect_phrases(silence, 44100, grid);
  EXPECT_TRUE(phrases.empty());
  const auto sections = detect_sections(silence, 44100, grid, phrases);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].kind, engine::beat_grid::SectionKind::Intro);
  EXPECT_EQ(sections[0].bar_start, 0u);
  EXPECT_EQ(sections[0].bar_end, 29u);
  EXPECT_EQ(sections[0].time_start_secs, 0.0);
  EXPECT_EQ(sections[0].time_end_secs, 60.0);
  EXPECT_EQ(sections[0].confidence, 0.7);
}

// A bar past the end maps to the last downbeat; an empty grid has time 0.
TEST(GridLayout, BarTimes) {
  const BeatGrid grid = testsupport::bar_grid(3);
  EXPECT_EQ(bar_time(grid, 0), 0.0);
  EXPECT_EQ(bar_time(grid, 2), 4.0);
  EXPECT_EQ(bar_time(grid, 3), 6.0);
  EXPECT_EQ(bar_time(grid, 1000), 6.0);
  EXPECT_EQ(bar_time(BeatGrid{}, 0), 0.0);
  BeatGrid beats_only = grid;
  beats_only.downbeats.clear();
  EXPECT_EQ(bar_time(beats_only, 5), 0.0);
  BeatGrid downbeats_only = grid;
  downbeats_only.beats.clear();
  EXPECT_EQ(bar_time(downbeats_only, 5), 0.0);
}

// ---- Bar energy ----

TEST(BarEnergy, IsTheRmsFromDownbeatToDownbeat) {
  // Bars at 44.1 kHz and 123 BPM, so bar edges fall between samples and are
  // truncated.
  const std::uint32_t rate = 44100;
  testsupport::SongSpec spec;
  spec.seconds = 12.0;
  spec.bpm = 123.0;
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_song(spec));
  const BeatGrid grid = build_beat_grid(audio.mono, rate, spec.bpm);
  const std::vector<double> energies = per_bar_energy(audio.mono, rate, grid);
  ASSERT_EQ(energies.size(), grid.downbeats.size() - 1);
  for (std::size_t b = 0; b < energies.size(); ++b) {
    const auto start = static_cast<std::size_t>(grid.beats[grid.downbeats[b]] * rate);
    const auto end = static_cast<std::size_t>(grid.beats[grid.downbeats[b + 1]] * rate);
    double sum = 0.0;
    for (std::size_t i = start; i < end; ++i) sum += static_cast<double>(audio.mono[i]) * audio.mono[i];
    EXPECT_DOUBLE_EQ(energies[b], std::sqrt(sum / static_cast<double>(end - start))) << "bar " << b;
  }
}

// Bars beyond the samples (a grid laid over longer audio) are 0, and a bar
// cut short by the end is measured over the samples it has.
TEST(BarEnergy, StopsAtTheEndOfTheSamples) {
  const std::vector<float> signal(5000, 0.5f);  // 2.5 bars at 1 kHz
  const std::vector<double> energies = per_bar_energy(signal, testsupport::kBarRate, testsupport::bar_grid(4));
  ASSERT_EQ(energies.size(), 4u);
  EXPECT_DOUBLE_EQ(energies[0], 0.5);
  EXPECT_DOUBLE_EQ(energies[1], 0.5);
  EXPECT_DOUBLE_EQ(energies[2], 0.5);
  EXPECT_EQ(energies[3], 0.0);
}

// The cosine of two runs of bar energies: the pattern counts, not the
// level; a silent run has none, and runs of two lengths compare over the
// shorter.
TEST(BarEnergy, SimilarityIsTheCosineOfThePatterns) {
  struct Case {
    std::vector<double> a, b;
    std::optional<double> similarity;
  };
  const std::vector<Case> cases = {
      {{1.0, 2.0, 3.0}, {2.0, 4.0, 6.0}, 1.0},
      {{1.0, 0.0}, {0.0, 1.0}, 0.0},
      {{3.0, 4.0}, {4.0, 3.0}, 0.96},
      {{3.0, 4.0, 100.0}, {4.0, 3.0}, 0.96},
      {{1.0, 1.0}, {0.0, 0.0}, std::nullopt},
      {{1e-7, 1e-7}, {1.0, 1.0}, std::nullopt},  // squares summing to 2e-14
      {{}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> s = bar_energy_similarity(c.a, c.b);
    ASSERT_EQ(s.has_value(), c.similarity.has_value()) << c.a.size() << " against " << c.b.size();
    if (s) {
      EXPECT_NEAR(*s, *c.similarity, 1e-12);
    }
  }
}

// ---- Degenerate tempo, rate and input ----

// A tempo that is zero, negative, not finite or so fast that a beat is
// shorter than a sample gives an empty grid, and everything after it is
// empty too, without looping or reading outside the lists.
TEST(DegenerateGrid, BadTempoGivesAnEmptyGrid) {
  testsupport::SongSpec spec;
  spec.seconds = 8.0;
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_song(spec));
  const double bad[] = {0.0,
                        -0.0,
                        -120.0,
                        std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::denorm_min(),
                        1e300,
                        60.0 * 44100 * 2};
  for (double bpm : bad) {
    SCOPED_TRACE(testing::Message() << "bpm " << bpm);
    const BeatGrid grid = build_beat_grid(audio.mono, audio.sample_rate, bpm);
    EXPECT_TRUE(grid.beats.empty());
    EXPECT_TRUE(grid.downbeats.empty());
    EXPECT_EQ(grid.bpm, 0.0);
    EXPECT_EQ(grid.beat_period, 0.0);
    EXPECT_EQ(grid.first_beat, 0.0);
    EXPECT_TRUE(per_bar_energy(audio.mono, audio.sample_rate, grid).empty());
    const auto phrases = detect_phrases(audio.mono, audio.sample_rate, grid);
    EXPECT_TRUE(phrases.empty());
    EXPECT_TRUE(detect_sections(audio.mono, audio.sample_rate, grid, phrases).empty());
  }
}

TEST(DegenerateGrid, ShortInputsAndLowRates) {
  struct Case {
    std::size_t samples;
    std::uint32_t rate;
    double bpm;
    std::size_t beats;
  };
  const Case cases[] = {
      {0, 44100, 120.0, 0},     // no samples: no beat lies below the duration
      {1, 44100, 120.0, 1},     // one sample: one beat at 0
      {2047, 44100, 120.0, 1},  // shorter than one envelope frame
      {44100, 0, 120.0, 0},     // no sample rate
      {44100, 1, 120.0, 0},     // a beat of half a sample
      {6000, 150, 120.0, 80},   // 40 s at 150 Hz: a 5 ms step is under a sample
      {3000, 2, 1.0, 25},       // 1500 s with a beat every 120 samples
      {44100, 44100, 1e-9, 1},  // one beat in 60 billion seconds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samples << " samples at " << c.rate << " Hz, " << c.bpm << " BPM");
    const std::vector<float> mono = testsupport::click_track(120.0, 44100, static_cast<double>(c.samples) / 44100);
    std::vector<float> signal(c.samples, 0.0f);
    std::copy(mono.begin(), mono.begin() + std::min(mono.size(), signal.size()), signal.begin());
    const BeatGrid grid = build_beat_grid(signal, c.rate, c.bpm);
    EXPECT_EQ(grid.beats.size(), c.beats);
    if (!grid.beats.empty()) {
      EXPECT_GE(grid.first_beat, 0.0);
      EXPECT_LT(grid.first_beat, grid.beat_period);
    }
    if (grid.downbeats.size() < 9) {  // fewer than 8 bars
      const auto phrases = detect_phrases(signal, c.rate, grid);
      EXPECT_TRUE(phrases.empty());
      EXPECT_TRUE(detect_sections(signal, c.rate, grid, phrases).empty());
    }
  }
}

TEST(DegenerateGrid, MalformedGridsAreReadSafely) {
  const std::vector<float> signal(20000, 0.25f);
  BeatGrid no_beats = testsupport::bar_grid(9);
  no_beats.beats.clear();
  EXPECT_TRUE(per_bar_energy(signal, testsupport::kBarRate, no_beats).empty());
  EXPECT_TRUE(detect_sections(signal, testsupport::kBarRate, no_beats, {}).empty());

  // Downbeats that point past the beat list read the last beat.
  BeatGrid short_beats = testsupport::bar_grid(9);
  short_beats.beats.resize(10);
  EXPECT_EQ(bar_time(short_beats, 8), short_beats.beats.back());
  const std::vector<double> energies = per_bar_energy(signal, testsupport::kBarRate, short_beats);
  ASSERT_EQ(energies.size(), 9u);
  EXPECT_EQ(energies.back(), 0.0);
}

}  // namespace
