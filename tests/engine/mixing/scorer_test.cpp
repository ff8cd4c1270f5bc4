/*
 * Checks how a pair of zones, one to leave song A by and one to enter song B by, is turned into
 * sub-scores and a weighted total. The start of zone_a is the exit point and the start of zone_b
 * the entry point. The tests go from the small tools through the single sub-scores, each on a
 * signal built to make its value predictable, to the totals and their order. A sub-score that
 * cannot be measured is expected to be 0.5. The last tests cover zone measures made beforehand
 * with measure_song, which must give exactly the scores of measuring afresh.
 */
#include "engine/mixing/scorer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/bar_levels.h"
#include "tests/support/songs.h"

namespace engine::scorer {
namespace {

using beat_grid::BeatGrid;
using beat_grid::PhraseBoundary;
using candidates::CandidatePair;
using candidates::Zone;
using candidates::ZoneType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The tempo, key and pre-scores are fixed, so differences between pairs come from their zones. The
// total is later checked against these 0.6 and 0.85.
CandidatePair pair_at(double exit_start, double exit_end, double entry_start, double entry_end) {
  CandidatePair p;
  p.bpm_score = 0.6;
  p.key_score = 0.85;
  p.score = 0.5;
  p.zone_a = {exit_start, exit_end, 0.5, ZoneType::Outro};
  p.zone_b = {entry_start, entry_end, 0.5, ZoneType::Intro};
  return p;
}

// The grid is kept as a pointer, so it has to outlive the input. A null grid stands for a song
// without one.
SongInput song(const std::vector<float>& mono, std::uint32_t rate, const BeatGrid* grid = nullptr,
               const std::vector<PhraseBoundary>& phrases = {}) {
  return {mono, rate, grid, phrases};
}

// Level ramps: each sample's magnitude is the level at its time, under a
// 50 Hz square wave so that every frame has energy.
std::vector<float> ramp(double seconds, std::uint32_t rate, double from, double to) {
  const std::size_t n = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double level = from + (to - from) * static_cast<double>(i) / static_cast<double>(n);
    // The sign flips every rate / 100 samples: at 1000 Hz that is 10 up and 10 down, a 20-sample
    // cycle. The rate must be at least 100, or the integer quotient is 0 and the division fails.
    out[i] = static_cast<float>((i / (rate / 100)) % 2 == 0 ? level : -level);
  }
  return out;
}

// 256-sample bursts every `spacing` samples from sample 2048 on.
std::vector<float> bursts(std::size_t spacing, std::size_t length) {
  std::vector<float> out(length, 0.0f);
  // A burst that would not fit whole is left out. A spacing larger than the length gives a single
  // burst, which the rhythm test uses.
  for (std::size_t start = 2048; start + 256 <= length; start += spacing) {
    for (std::size_t i = 0; i < 256; ++i) out[start + i] = (i % 2 == 0) ? 0.8f : -0.8f;
  }
  return out;
}

// ---- Tools ----

TEST(Median, MiddleValueOrMeanOfTheTwo) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  // Input need not be sorted, and an empty list gives 0. {5, 5, 1, 9} sorts to 1, 5, 5, 9 and
  // yields the mean of the two fives.
  for (const Case& c :
       {Case{{3, 1, 2}, 2.0}, Case{{4, 1, 3, 2}, 2.5}, Case{{}, 0.0}, Case{{7}, 7.0}, Case{{5, 5, 1, 9}, 5.0}}) {
    EXPECT_DOUBLE_EQ(median(c.values), c.expected);
  }
  // NaN sorts after every number instead of breaking the sort.
  const std::vector<double> with_nan{kNaN, 1.0, 3.0, 2.0, kNaN};
  // The order is 1, 2, 3, NaN, NaN. The NaNs still count towards the length, so the middle of the
  // five is 3 and not 2.
  EXPECT_DOUBLE_EQ(median(with_nan), 3.0);
}

TEST(NearestBeat, BeatAtOrBeforeAndTheFractionPastIt) {
  const BeatGrid grid = testsupport::bar_grid(4);  // beats every 0.5 s from 0 to 8 s
  struct Case {
    double secs;
    std::size_t index;
    double fraction;
  };
  // The index is that of the last beat at or before the time, not the closer one: 1.49 s stays on
  // beat 2 with (1.49 − 1.0) / 0.5 = 0.98. Times before the grid give beat 0 with fraction 0. Past
  // the last beat the fraction stops at 1, although 20 s is 24 beats beyond it.
  for (const Case& c : {Case{0.0, 0, 0.0}, Case{1.0, 2, 0.0}, Case{1.2, 2, 0.4}, Case{1.49, 2, 0.98},
                        Case{-3.0, 0, 0.0}, Case{8.0, 16, 0.0}, Case{20.0, 16, 1.0}}) {
    const auto [index, fraction] = nearest_beat(grid, c.secs);
    EXPECT_EQ(index, c.index) << c.secs;
    EXPECT_NEAR(fraction, c.fraction, 1e-12) << c.secs;
  }
  // An empty grid has no beat to point at, and a zero period would be a division by zero. Both
  // return index 0 and fraction 0, even for 3.3 s, which lies past beat 6 of this grid.
  BeatGrid empty;
  EXPECT_EQ(nearest_beat(empty, 3.0), (std::pair<std::size_t, double>{0, 0.0}));
  BeatGrid no_period = grid;
  no_period.beat_period = 0.0;
  EXPECT_EQ(nearest_beat(no_period, 3.3), (std::pair<std::size_t, double>{0, 0.0}));
}

TEST(ScoreBeatPosition, StrongBeatsInTheSamePlaceOfTheBar) {
  const BeatGrid grid = testsupport::bar_grid(8);  // beat i at 0.5 × i s
  struct Case {
    double exit, entry, expected;
  };
  // The place in the bar is the beat index modulo 4. Being in the same place is not enough for a
  // full score: downbeats give 1.0, beat 2 gives 0.7 and beat 1 gives 0.5. Both points half-way
  // between beats agree with each other and still fall to 0.1.
  for (const Case& c : {
           Case{2.0, 4.0, 1.0},    // both on a downbeat (beats 4 and 8)
           Case{0.5, 2.5, 0.5},    // both on beat 1 of their bars
           Case{0.5, 1.5, 0.2},    // beat 1 against beat 3: half a bar apart
           Case{0.25, 2.25, 0.1},  // both half-way between beat 0 and beat 1
           Case{1.0, 3.0, 0.7},    // both on beat 2
       }) {
    EXPECT_NEAR(score_beat_position(grid, grid, c.exit, c.entry), c.expected, 1e-12) << c.exit << " " << c.entry;
  }
}

TEST(ComputeOnsets, BurstStartsAtTheirFrames) {
  // One sample short of 2048 gives no onsets, and neither does silence.
  EXPECT_TRUE(compute_onsets(std::vector<float>(2047, 0.5f)).empty());
  EXPECT_TRUE(compute_onsets(std::vector<float>(10000, 0.0f)).empty());
  const auto onsets = compute_onsets(bursts(4096, 30000));
  ASSERT_GE(onsets.size(), 5u);
  // The distance between onsets is checked, not their absolute positions. Seven bursts fit into
  // the 30000 samples.
  for (std::size_t i = 1; i < onsets.size(); ++i) EXPECT_EQ(onsets[i] - onsets[i - 1], 4096u);
}

TEST(AvgSpectrum, PeaksAtTheSineBin) {
  EXPECT_TRUE(avg_spectrum(std::vector<float>(2047, 0.1f)).empty());
  // Bin 100 of a 2048-point frame at 44.1 kHz.
  const auto s = avg_spectrum(testsupport::sine(100.0 * 44100 / 2048, 1.0, 44100));
  // A 2048-point transform of real input has 2048 / 2 + 1 = 1025 distinct bins. The sine lies
  // exactly on bin 100, so the peak has no neighbour to slip to.
  ASSERT_EQ(s.size(), 1025u);
  EXPECT_EQ(std::max_element(s.begin(), s.end()) - s.begin(), 100);
}

// ---- Sub-scores ----

TEST(EnergySubScore, AFallingAndBRising) {
  constexpr std::uint32_t kRate = 1000;
  const auto falling = ramp(4.0, kRate, 0.8, 0.1), rising = ramp(4.0, kRate, 0.1, 0.8);
  const std::vector<float> flat(4000, 0.3f);
  struct Case {
    const std::vector<float>* a;
    const std::vector<float>* b;
    double expected;
  };
  // The score is the mean of two shares: the steps of A that do not rise and the steps of B that
  // do. Equal steps count as falling, so flat against flat is (1 + 0) / 2 = 0.5, and flat against
  // rising is a full 1.0.
  for (const Case& c : {Case{&falling, &rising, 1.0}, Case{&rising, &falling, 0.0}, Case{&flat, &flat, 0.5},
                        Case{&flat, &rising, 1.0}}) {
    // The empty braces are all-zero weights. Sub-scores are filled in regardless of their weights,
    // so they can be read without caring about the total.
    const auto s = score_pair_with_weights(pair_at(0, 4, 0, 4), song(*c.a, kRate), song(*c.b, kRate), {});
    EXPECT_DOUBLE_EQ(s.energy, c.expected);
  }
}

TEST(SegmentSubScores, NeutralWhenTheZoneHoldsTooLittleAudio) {
  constexpr std::uint32_t kRate = 4000;
  const auto falling = ramp(10.0, kRate, 0.8, 0.1), rising = ramp(10.0, kRate, 0.1, 0.8);
  // A zone starting past the song's end: nothing is measured.
  const auto past = score_pair_with_weights(pair_at(12, 20, 0, 4), song(falling, kRate), song(rising, kRate), {});
  // B's zone has plenty of audio here. One side without audio is enough to make all three scores
  // neutral.
  EXPECT_DOUBLE_EQ(past.energy, 0.5);
  EXPECT_DOUBLE_EQ(past.frequency, 0.5);
  EXPECT_DOUBLE_EQ(past.rhythm, 0.5);
  // 0.4 s is 1600 samples: no spectrum and no onsets, but two energy
  // frames (1000 samples every 500).
  const auto short_zone =
      score_pair_with_weights(pair_at(2.0, 2.4, 5.0, 5.4), song(falling, kRate), song(rising, kRate), {});
  // A spectrum and onsets need 2048 samples. Energy frames start at samples 0 and 500 and end by
  // 1500, which fits into 1600 and gives one step per song. A's step falls and B's rises, so
  // energy reaches 1.0 on a single comparison.
  EXPECT_DOUBLE_EQ(short_zone.frequency, 0.5);
  EXPECT_DOUBLE_EQ(short_zone.rhythm, 0.5);
  EXPECT_DOUBLE_EQ(short_zone.energy, 1.0);
}

TEST(FrequencySubScore, ComplementarySpectraScoreHigh) {
  constexpr std::uint32_t kRate = 44100;
  const auto low = testsupport::sine(100.0, 2.0, kRate), high = testsupport::sine(5000.0, 2.0, kRate);
  const auto same = score_pair_with_weights(pair_at(0, 2, 0, 2), song(low, kRate), song(low, kRate), {});
  // Identical spectra earn the middle value, not 0, and spectra that hardly overlap come close to
  // 1. Silence on both sides is neutral as well.
  EXPECT_NEAR(same.frequency, 0.5, 1e-12);
  const auto apart = score_pair_with_weights(pair_at(0, 2, 0, 2), song(low, kRate), song(high, kRate), {});
  EXPECT_GT(apart.frequency, 0.97);
  EXPECT_LE(apart.frequency, 1.0);
  const std::vector<float> silence(2 * kRate, 0.0f);
  EXPECT_DOUBLE_EQ(
      score_pair_with_weights(pair_at(0, 2, 0, 2), song(silence, kRate), song(silence, kRate), {}).frequency, 0.5);
}

TEST(RhythmSubScore, OnsetSpacingRatio) {
  constexpr std::uint32_t kRate = 44100;
  struct Case {
    std::size_t spacing_a, spacing_b;
    double expected;
  };
  // A spacing ratio of 2 scores as well as a ratio of 1, whichever song is the slower, so half and
  // double time count as a match. A ratio of 1.5 gives exp(−0.5), about 0.61, and a ratio of 3
  // gives exp(−2), about 0.14.
  for (const Case& c : {Case{8192, 8192, 1.0}, Case{8192, 4096, 1.0}, Case{4096, 8192, 1.0},
                        Case{12288, 8192, std::exp(-0.5)}, Case{24576, 8192, std::exp(-2.0)}}) {
    const auto a = bursts(c.spacing_a, 200000), b = bursts(c.spacing_b, 200000);
    const auto s = score_pair_with_weights(pair_at(0, 4.5, 0, 4.5), song(a, kRate), song(b, kRate), {});
    EXPECT_NEAR(s.rhythm, c.expected, 1e-12) << c.spacing_a << "/" << c.spacing_b;
  }
  // A single onset has no spacing.
  const auto one = bursts(1000000, 200000);
  EXPECT_DOUBLE_EQ(
      score_pair_with_weights(pair_at(0, 4.5, 0, 4.5), song(one, kRate), song(bursts(8192, 200000), kRate), {}).rhythm,
      0.5);
}

TEST(PhraseSubScore, DistanceToTheNearestBoundaryInBars) {
  constexpr std::uint32_t kRate = 1000;
  const std::vector<float> mono(40 * kRate, 0.1f);
  const BeatGrid grid = testsupport::bar_grid(20);  // bars of 2 s
  BeatGrid slow = grid;
  slow.beat_period = 1.0;  // bars of 4 s
  const std::vector<PhraseBoundary> at8{{8.0, 4, 0.9, 4}, {24.0, 12, 0.9, 8}};
  struct Case {
    const BeatGrid* grid;
    double exit, entry, expected;
  };
  // With both points d bars from their nearest boundary the score is 1 − d/4. At 10 s and 22 s
  // both are 2 s away, one bar, so 0.75; at 16 s both are 8 s away, four bars, so 0. The slow grid
  // makes 4 s one bar. Without a grid, 1 s away gives 0.875, the value for 2 s bars.
  for (const Case& c : {Case{&grid, 8.0, 24.0, 1.0}, Case{&grid, 10.0, 22.0, 0.75}, Case{&grid, 9.0, 25.0, 0.875},
                        Case{nullptr, 9.0, 23.0, 0.875}, Case{&slow, 12.0, 20.0, 0.75}, Case{&grid, 16.0, 16.0, 0.0}}) {
    const auto s = score_pair_with_weights(pair_at(c.exit, c.exit + 4, c.entry, c.entry + 4),
                                           song(mono, kRate, c.grid, at8), song(mono, kRate, c.grid, at8), {});
    EXPECT_NEAR(s.phrase, c.expected, 1e-12) << c.exit << " " << c.entry;
  }
  const auto none =
      score_pair_with_weights(pair_at(8, 12, 8, 12), song(mono, kRate, &grid, at8), song(mono, kRate, &grid, {}), {});
  // A sits exactly on a boundary, but B has none to measure against, so the score is neutral.
  EXPECT_DOUBLE_EQ(none.phrase, 0.5);
}

TEST(BarEnergySubScore, FallingBeforeTheExitAndRisingAfterTheEntry) {
  // Bars of 2 s at 1000 Hz.  A falls by 0.2 per bar over bars 2 … 5 (slope
  // −0.2 of its peak 1.0); B rises by 0.2 per bar from bar 1.
  const auto a = testsupport::bar_signal({0.5, 0.5, 1.0, 0.8, 0.6, 0.4, 0.3, 0.3});
  const auto b = testsupport::bar_signal({0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 1.0, 1.0});
  const BeatGrid grid = testsupport::bar_grid(8);
  const std::vector<float> tiny = testsupport::bar_signal({0.5, 0.6, 0.7});
  const BeatGrid tiny_grid = testsupport::bar_grid(3);
  struct Case {
    const std::vector<float>* a;
    const BeatGrid* grid_a;
    double exit;
    const std::vector<float>* b;
    double entry;
    double expected;
  };
  // Exit bar 6 (12 s): bars 2 … 5.  Entry bar 1 (2 s): bars 1 … 4.
  const double opposite = 0.5 + 0.5 * (-12.0 * -0.2 * 0.2);
  // The slopes are per bar, relative to the song's peak. Opposite slopes of −0.2 and 0.2 give 0.5
  // + 0.5 × 0.48 = 0.74, and two rising ones give 0.26. The four bars before the exit bar and the
  // four from the entry bar on are used; when either set or the grid is lacking, the score is 0.5.
  for (const Case& c : {
           Case{&a, &grid, 12.5, &b, 2.0, opposite},
           Case{&b, &grid, 10.0, &b, 2.0, 0.5 + 0.5 * (-12.0 * 0.2 * 0.2)},  // both rising: B's bars 1 … 4 twice
           Case{&a, &grid, 1.0, &b, 2.0, 0.5},                               // exit in bar 0: nothing before it
           Case{&tiny, &tiny_grid, 5.0, &b, 2.0, 0.5},                       // fewer than four bars
           Case{&a, nullptr, 12.5, &b, 2.0, 0.5},                            // no grid
       }) {
    const auto s = score_pair_with_weights(pair_at(c.exit, c.exit + 4, c.entry, c.entry + 4),
                                           song(*c.a, testsupport::kBarRate, c.grid_a),
                                           song(*c.b, testsupport::kBarRate, &grid), {});
    EXPECT_NEAR(s.bar_energy, c.expected, 1e-6) << c.exit;
  }
}

// ---- Totals and order ----

TEST(ScoreCandidates, TotalIsThePlainWeightedSum) {
  constexpr std::uint32_t kRate = 1000;
  const auto falling = ramp(8.0, kRate, 0.8, 0.1), rising = ramp(8.0, kRate, 0.1, 0.8);
  // These weights add up to 21.75, so a total divided by their sum would show at once. They also
  // differ from one another, which catches swapped weights.
  const dj_profile::ScoreWeights w{.bpm = 1.0,
                                   .key = 2.0,
                                   .energy = 3.0,
                                   .frequency = 0.5,
                                   .rhythm = 0.25,
                                   .beat_position = 4.0,
                                   .phrase = 5.0,
                                   .bar_energy = 6.0};
  const auto s = score_pair_with_weights(pair_at(0, 8, 0, 8), song(falling, kRate), song(rising, kRate), w);
  const double expected = 1.0 * 0.6 + 2.0 * 0.85 + 3.0 * s.energy + 0.5 * s.frequency + 0.25 * s.rhythm +
                          4.0 * s.beat_position + 5.0 * s.phrase + 6.0 * s.bar_energy;
  EXPECT_DOUBLE_EQ(s.total, expected);
  EXPECT_DOUBLE_EQ(s.energy, 1.0);
  EXPECT_DOUBLE_EQ(s.beat_position, 0.5);  // no grids
  EXPECT_DOUBLE_EQ(s.pair.score, 0.5);     // the pre-score is carried, not added
}

TEST(ScoreCandidates, SortedBestFirstEqualTotalsInInputOrderNaNLast) {
  constexpr std::uint32_t kRate = 1000;
  // A falls over 0 … 4 s, is flat over 4 … 8 s and holds NaN over 8 … 12 s.
  std::vector<float> a = ramp(4.0, kRate, 0.8, 0.1);
  // Each resize keeps what is there and fills only the new part, so the flat and the NaN stretch
  // line up behind the ramp.
  a.resize(8 * kRate, 0.3f);
  a.resize(12 * kRate, std::numeric_limits<float>::quiet_NaN());
  const std::vector<float> b(4 * kRate, 0.3f);
  const dj_profile::ScoreWeights energy_only{.energy = 1.0};
  // The pairs start out of order, with a NaN pair first, so leaving the list unsorted would fail.
  // Equal totals must come out as exits 4, 0, 4.5, the order in which they went in.
  const std::vector<CandidatePair> pairs{pair_at(8, 12, 0, 4), pair_at(4, 8, 0, 4), pair_at(0, 4, 0, 4),
                                         pair_at(4.5, 8, 0, 4), pair_at(8.5, 12, 0, 4)};
  const auto scored = score_candidates_with_weights(pairs, song(a, kRate), song(b, kRate), energy_only);
  ASSERT_EQ(scored.size(), 5u);
  // Falling A scores 0.5 (1 + 0)/2, the flat ones 0.5 too (equal counts
  // as falling): all three equal, in input order; the NaN pairs last.
  const double exits[] = {4, 0, 4.5, 8, 8.5};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(scored[i].pair.zone_a.start, exits[i]) << i;
  EXPECT_TRUE(std::isnan(scored[3].total));
  EXPECT_TRUE(std::isnan(scored[4].total));
}

TEST(ScoreCandidates, ZeroWeightsKeepTheInputOrder) {
  constexpr std::uint32_t kRate = 1000;
  const auto falling = ramp(30.0, kRate, 0.8, 0.1);
  std::vector<CandidatePair> pairs;
  // The start times are deliberately not sorted. With zero weights all totals are 0, so sorting by
  // time or by any sub-score would show.
  for (double t : {20.0, 0.0, 10.0, 5.0}) pairs.push_back(pair_at(t, t + 4, t, t + 4));
  const auto scored = score_candidates_with_weights(pairs, song(falling, kRate), song(falling, kRate), {});
  ASSERT_EQ(scored.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(scored[i].total, 0.0);
    EXPECT_DOUBLE_EQ(scored[i].pair.zone_a.start, pairs[i].zone_a.start);
  }
}

// Two generated 40 s songs at 126 BPM (with a breakdown at 16 … 24 s) and
// 124 BPM in another key, and their grids.
struct TwoSongs {
  AudioData a, b;
  BeatGrid grid_a, grid_b;
};

TwoSongs two_songs(std::uint32_t rate) {
  testsupport::SongSpec spec_a, spec_b;
  spec_a.bpm = 126;
  spec_a.sample_rate = rate;
  spec_a.seconds = 40;
  spec_a.breakdowns = {{16, 24}};
  spec_b.bpm = 124;
  spec_b.sample_rate = rate;
  spec_b.seconds = 40;
  spec_b.first_beat = 0.3;
  spec_b.tonic = 7;
  // The grids start out empty because they are built from the mono audio, which has to exist
  // first.
  TwoSongs s{testsupport::to_audio(testsupport::make_song(spec_a)),
             testsupport::to_audio(testsupport::make_song(spec_b)),
             {},
             {}};
  s.grid_a = beat_grid::build_beat_grid(s.a.mono, rate, 126);
  s.grid_b = beat_grid::build_beat_grid(s.b.mono, rate, 124);
  return s;
}

TEST(ScoreCandidates, EverySubScoreInUnitRangeOnGeneratedSongs) {
  // The songs and grids stay in this local for the whole test, as the inputs point to the grids.
  const TwoSongs songs = two_songs(44100);
  const AudioData &a = songs.a, &b = songs.b;
  const BeatGrid &grid_a = songs.grid_a, &grid_b = songs.grid_b;
  const auto phrases_a = beat_grid::detect_phrases(a.mono, a.sample_rate, grid_a);
  const auto phrases_b = beat_grid::detect_phrases(b.mono, b.sample_rate, grid_b);
  const auto zones_a = candidates::find_zones(a.mono, a.sample_rate, 126, 4);
  const auto zones_b = candidates::find_zones(b.mono, b.sample_rate, 124, 4);
  const auto pairs =
      candidates::find_candidate_pairs(zones_a, zones_b, 126, 124, key::KeyResult{}, key::KeyResult{}, 6);
  const dj_profile::ScoreWeights w{0.15, 0.15, 0.1, 0.1, 0.1, 0.15, 0.15, 0.1};
  const auto scored = score_candidates_with_weights(pairs, song(a.mono, a.sample_rate, &grid_a, phrases_a),
                                                    song(b.mono, b.sample_rate, &grid_b, phrases_b), w);
  // Scoring reorders the pairs but drops none.
  ASSERT_EQ(scored.size(), pairs.size());
  for (std::size_t i = 0; i < scored.size(); ++i) {
    const ScoredTransition& s = scored[i];
    for (double v : {s.energy, s.frequency, s.rhythm, s.beat_position, s.phrase, s.bar_energy}) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
    }
    if (i > 0) {
      EXPECT_GE(scored[i - 1].total, s.total);
    }
  }
}

// ---- Measures made beforehand ----

TEST(ScorerMeasures, GivenMeasuresScoreAsMeasuringAfresh) {
  const TwoSongs songs = two_songs(11025);
  const AudioData &a = songs.a, &b = songs.b;
  const BeatGrid &grid_a = songs.grid_a, &grid_b = songs.grid_b;
  const auto phrases_a = beat_grid::detect_phrases(a.mono, a.sample_rate, grid_a);
  // Zones that share a start but not an end are different segments; one
  // running past the song's end is cut to it.
  const std::vector<Zone> zones_a = {
      {14, 22, 0.5, ZoneType::Breakdown}, {14, 18, 0.5, ZoneType::EnergyDip}, {34, 44, 0.5, ZoneType::Outro}};
  const std::vector<Zone> zones_b = {{0, 10, 0.5, ZoneType::Intro}, {0, 3, 0.5, ZoneType::EnergyDip}};
  // Three zones of A times two of B give six pairs, and the limit of 6 keeps them all. A lookup by
  // start time alone would mix up the zones starting at 14 s, or those starting at 0 s.
  const auto pairs =
      candidates::find_candidate_pairs(zones_a, zones_b, 126, 124, key::KeyResult{}, key::KeyResult{}, 6);
  const dj_profile::ScoreWeights w{0.15, 0.15, 0.1, 0.1, 0.1, 0.15, 0.15, 0.1};

  const SongInput fresh_a = song(a.mono, a.sample_rate, &grid_a, phrases_a);
  const SongInput fresh_b = song(b.mono, b.sample_rate, &grid_b);
  const SongMeasures all_a = measure_song(fresh_a, zones_a);
  const SongMeasures all_b = measure_song(fresh_b, zones_b);
  // Measures that lack a zone the pairs use: that one is measured by the call.
  const SongMeasures some_b = measure_song(fresh_b, std::span(zones_b).first(1));
  struct Case {
    const char* what;
    const SongMeasures* a;
    const SongMeasures* b;
  };
  // A null pointer stands for no measures on that side, so the cases mix given and fresh measures
  // within one call.
  const Case cases[] = {{"both", &all_a, &all_b}, {"A's only", &all_a, nullptr}, {"B's lack one", nullptr, &some_b}};
  const auto expected = score_candidates_with_weights(pairs, fresh_a, fresh_b, w);
  ASSERT_EQ(expected.size(), 6u);
  for (const Case& c : cases) {
    SongInput given_a = fresh_a, given_b = fresh_b;
    given_a.measures = c.a;
    given_b.measures = c.b;
    const auto scored = score_candidates_with_weights(pairs, given_a, given_b, w);
    ASSERT_EQ(scored.size(), expected.size()) << c.what;
    for (std::size_t i = 0; i < scored.size(); ++i) {
      // The end identifies the zone here, since some starts coincide: 22, 18 and 44 s in A, 10 and
      // 3 s in B.
      EXPECT_EQ(scored[i].pair.zone_a.end, expected[i].pair.zone_a.end) << c.what << " " << i;
      EXPECT_EQ(scored[i].pair.zone_b.end, expected[i].pair.zone_b.end) << c.what << " " << i;
      // Compared exactly, without a tolerance: measures are meant to save work and must not change
      // a score or the order.
      EXPECT_EQ(scored[i].energy, expected[i].energy) << c.what << " " << i;
      EXPECT_EQ(scored[i].frequency, expected[i].frequency) << c.what << " " << i;
      EXPECT_EQ(scored[i].rhythm, expected[i].rhythm) << c.what << " " << i;
      EXPECT_EQ(scored[i].bar_energy, expected[i].bar_energy) << c.what << " " << i;
      EXPECT_EQ(scored[i].total, expected[i].total) << c.what << " " << i;
    }
    // Scoring one pair at a time has to honour the given measures in the same way as scoring the
    // list.
    for (const auto& pair : pairs) {
      EXPECT_EQ(score_pair_with_weights(pair, given_a, given_b, w).total,
                score_pair_with_weights(pair, fresh_a, fresh_b, w).total)
          << c.what;
    }
  }
}

TEST(ScorerMeasures, AZonesEnergyStepsSplitIntoRisingAndFalling) {
  constexpr std::uint32_t kRate = 8000;
  // 4 s rising then 4 s falling: quarter-second frames every eighth.
  std::vector<float> up = ramp(4, kRate, 0.1, 0.9);
  const std::vector<float> down = ramp(4, kRate, 0.9, 0.1);
  up.insert(up.end(), down.begin(), down.end());
  const SongInput s = song(up, kRate);
  struct Case {
    Zone zone;
    std::size_t steps;
  };
  const Case cases[] = {
      {{0, 4, 0, ZoneType::Intro}, 30},  // (4 s − ¼ s) ÷ ⅛ s frames after the first
      {{0, 8, 0, ZoneType::Intro}, 62},
      {{7.8, 8, 0, ZoneType::Outro}, 0},  // shorter than one frame: no steps
  };
  // At 8000 Hz a frame is 2000 samples and the next starts 1000 later. A 4 s zone gives (32000 −
  // 2000) / 1000 = 30 steps and 8 s gives 62, while 0.2 s is 1600 samples, less than one frame.
  for (const Case& c : cases) {
    const ZoneMeasures m = measure_zone(s, c.zone);
    EXPECT_EQ(m.energy_steps, c.steps) << c.zone.start << "-" << c.zone.end;
    // Each step counts as either rising or falling, so the two counts add up to all steps and no
    // step is left undecided.
    EXPECT_EQ(m.rising + m.falling, c.steps) << c.zone.start << "-" << c.zone.end;
  }
  // Of the 30 steps in each half, at least 28 must go the way of the ramp, which leaves a margin
  // of two.
  EXPECT_GE(measure_zone(s, {0, 4, 0, ZoneType::Intro}).rising, 28u);
  EXPECT_GE(measure_zone(s, {4, 8, 0, ZoneType::Intro}).falling, 28u);
}

}  // namespace
}  // namespace engine::scorer
