#include "engine/mixing/finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/bpm.h"
#include "engine/analysis/demucs.h"
#include "engine/analysis/normalize.h"
#include "engine/mixing/render.h"
#include "engine/mixing/time_stretch.h"
#include "platform/dirs.h"
#include "tests/support/alignment.h"
#include "tests/support/grooves.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"
#include "tests/support/stem_separator.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using crossfade::CrossfadeConfig;
using crossfade::CrossfadeResult;
using dj_profile::DjStyleProfile;
using testsupport::max_difference;
using testsupport::ScopedEnv;
using testsupport::Stereo;

// Low enough to keep the songs small; the finder works alike at any rate.
constexpr std::uint32_t kRate = 8000;

Stereo constant(float level, double seconds, std::uint32_t rate = kRate) {
  Stereo s;
  s.sample_rate = rate;
  s.left.assign(static_cast<std::size_t>(seconds * rate), level);
  s.right = s.left;
  return s;
}

// A square wave of the given amplitude: its loudness is 20·log10(a) − 0.691.
Stereo square(float amplitude, double seconds, std::uint32_t rate = kRate) {
  Stereo s = constant(amplitude, seconds, rate);
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    if ((i / 20) % 2 == 1) s.left[i] = s.right[i] = -amplitude;
  }
  return s;
}

// Short clicks every period seconds from first on; the one at loud_at (if
// any) at full level, the others at 0.3.
Stereo clicks(double period, double seconds, double loud_at = -1.0, std::uint32_t rate = kRate) {
  Stereo s = constant(0.0f, seconds, rate);
  for (double t = 0.0; t < seconds; t += period) {
    const auto at = static_cast<std::size_t>(std::llround(t * rate));
    const float level = std::abs(t - loud_at) < period / 2 ? 1.0f : 0.3f;
    for (std::size_t i = at; i < std::min(at + 8, s.left.size()); ++i) s.left[i] = s.right[i] = level;
  }
  return s;
}

SongAnalysis analysed(const Stereo& s, double bpm) {
  SongAnalysis a;
  a.audio = std::make_shared<const AudioData>(testsupport::to_audio(s));
  a.bpm = bpm;
  return a;
}

beat_grid::BeatGrid grid(double bpm, double first_beat, double seconds) {
  beat_grid::BeatGrid g;
  g.bpm = bpm;
  g.beat_period = 60.0 / bpm;
  g.first_beat = first_beat;
  for (double t = first_beat; t < seconds; t += g.beat_period) g.beats.push_back(t);
  for (std::size_t i = 0; i < g.beats.size(); i += 4) g.downbeats.push_back(i);
  return g;
}

candidates::Zone zone(double start, candidates::ZoneType kind) { return {start, start + 8.0, 0.5, kind}; }

// What the command layer sets, with the snapping and the anchor off so that
// the points can be read back as given.
CrossfadeConfig plain_config(double fade_secs = 8.0) {
  CrossfadeConfig c;
  c.max_lead_secs = 15.0;
  c.fade_secs = fade_secs;
  c.beat_snap = false;
  c.phrase_anchor = false;
  c.curve = crossfade::kCurveLinear;
  c.eq = crossfade::EqMode::off();
  return c;
}

std::size_t samples(double secs, std::uint32_t rate = kRate) { return static_cast<std::size_t>(secs * rate); }

// Positions (samples) where the channel rises above half of its level
// after at least a tenth of a second below it.
std::vector<std::size_t> click_positions(std::span<const float> v, float level) {
  std::vector<std::size_t> out;
  std::size_t quiet = kRate;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::abs(v[i]) > level / 2 && quiet >= kRate / 10) out.push_back(i);
    quiet = std::abs(v[i]) > level / 2 ? 0 : quiet + 1;
  }
  return out;
}

TEST(Finder, ReportsItsThreeStagesInOrder) {
  const SongAnalysis a = analysed(square(0.1f, 30), 120);
  const SongAnalysis b = analysed(square(0.1f, 30), 120);
  std::vector<std::pair<AnalysisStage, double>> seen;
  const ProgressReporter progress([&](const Progress& p) { seen.emplace_back(p.stage, p.fraction); });
  find_transition_with_progress_inner(a, b, plain_config(), progress, nullptr);
  using S = AnalysisStage;
  EXPECT_EQ(seen, (std::vector<std::pair<S, double>>{{S::ScoringTransitions, 0.0},
                                                     {S::ScoringTransitions, 1.0},
                                                     {S::NormalizingLoudness, 0.0},
                                                     {S::NormalizingLoudness, 1.0},
                                                     {S::GeneratingCrossfade, 0.0},
                                                     {S::GeneratingCrossfade, 1.0}}));
}

TEST(Finder, ExitAndEntryComeFromThePreferredTimesTheBestOptionOrTheSongsLength) {
  SongAnalysis a = analysed(square(0.1f, 60), 120);
  SongAnalysis b = analysed(square(0.1f, 60), 120);
  struct Case {
    bool zones;
    std::optional<double> exit, entry;
    double expected_exit, expected_entry;
  };
  const Case cases[] = {
      {false, std::nullopt, std::nullopt, 52.0, 0.0},  // A's length less the fade
      {false, 20.0, std::nullopt, 20.0, 0.0},
      {false, std::nullopt, 6.0, 52.0, 6.0},
      {true, std::nullopt, std::nullopt, 40.0, 4.0},  // the outro into the intro
      {true, 30.0, std::nullopt, 30.0, 4.0},          // the best option's entry
      {true, std::nullopt, 10.0, 40.0, 10.0},         // the best option's exit
      {true, 12.0, 3.0, 12.0, 3.0},
  };
  for (const auto& c : cases) {
    a.zones = c.zones
                  ? std::vector{zone(20.0, candidates::ZoneType::EnergyDip), zone(40.0, candidates::ZoneType::Outro)}
                  : std::vector<candidates::Zone>{};
    b.zones = c.zones ? std::vector{zone(4.0, candidates::ZoneType::Intro), zone(30.0, candidates::ZoneType::Outro)}
                      : std::vector<candidates::Zone>{};
    CrossfadeConfig config = plain_config();
    config.preferred_exit_time = c.exit;
    config.preferred_entry_time = c.entry;
    const CrossfadeResult r = find_transition(a, b, config);
    EXPECT_NEAR(r.exit_time, c.expected_exit, 1e-9);
    EXPECT_NEAR(r.entry_time, c.expected_entry, 1e-9);
  }
}

TEST(Finder, TheEntryTakesTheExitsPlaceInTheBarOrTheBeat) {
  SongAnalysis a = analysed(square(0.1f, 40), 120);
  SongAnalysis b = analysed(square(0.1f, 40), 120);
  CrossfadeConfig config = plain_config();
  struct Case {
    bool grids;
    double exit, entry, expected;
  };
  const Case cases[] = {
      {false, 10.1, 20.4, 20.6},                             // beats of 0.5 s: 0.2 against 0.8, moved the shorter way
      {false, 10.0, 20.0, 20.0}, {false, 10.4, 20.1, 19.9},  // 0.8 against 0.2: back by 0.4 of a beat
      {false, 10.4, 0.1, 0.4},                               // back by 0.2 s would leave the song: a beat later
      {true, 10.6, 20.0, 20.8},                              // bars of 2 s from 0.1 and 0.3 s: 0.5 against 1.7
      {true, 10.1, 20.3, 20.3},  {true, 10.1, 0.5, 0.3},
      {true, 10.1, 0.1, 0.3},  // 0 against 1.8: forward the shorter way round
      {true, 11.6, 0.3, 1.8},  // back by 0.5 s would leave the song: a bar later
  };
  for (const auto& c : cases) {
    a.beat_grid = c.grids ? std::optional(grid(120, 0.1, 40)) : std::nullopt;
    b.beat_grid = c.grids ? std::optional(grid(120, 0.3, 40)) : std::nullopt;
    config.preferred_exit_time = c.exit;
    config.preferred_entry_time = c.entry;
    EXPECT_NEAR(find_transition(a, b, config).entry_time, c.expected, 1e-9) << c.exit << " " << c.entry;
  }
  // A grid without beats leaves the entry alone.
  a.beat_grid = beat_grid::BeatGrid{};
  b.beat_grid = grid(120, 0.3, 40);
  config.preferred_exit_time = 10.6;
  config.preferred_entry_time = 20.0;
  EXPECT_NEAR(find_transition(a, b, config).entry_time, 20.0, 1e-9);
}

TEST(Finder, BarsOfDifferentLengthsAreComparedAsFractions) {
  // 128 into 124 BPM: halfway through A's bar of 1.875 s must enter B
  // halfway through its bar of 1.935 s.  Compared in seconds (0.9375 s
  // into each bar) the entry would come 30 ms early, and a stretched B
  // would play it there.
  SongAnalysis a = analysed(square(0.1f, 40), 128);
  SongAnalysis b = analysed(square(0.1f, 40), 124);
  a.beat_grid = grid(128, 0.2, 40);
  b.beat_grid = grid(124, 0.45, 40);
  const double bar_a = 240.0 / 128, bar_b = 240.0 / 124;
  CrossfadeConfig config = plain_config();
  config.preferred_exit_time = 0.2 + 5.5 * bar_a;
  config.preferred_entry_time = 20.0;
  EXPECT_NEAR(find_transition(a, b, config).entry_time, 0.45 + 10.5 * bar_b, 1e-9);
}

TEST(Finder, SnappingPutsTheExitOnAsBeatsAndTheEntryOnBsInTheSamePlaceOfTheBar) {
  // Grids that start off the multiples of the beat: snapped from 0 s the
  // exit would fall between A's beats.
  SongAnalysis a = analysed(square(0.1f, 40), 120);
  SongAnalysis b = analysed(square(0.1f, 40), 120);
  CrossfadeConfig config = plain_config();
  config.beat_snap = true;
  struct Case {
    bool grids;
    double exit, entry, expected_exit, expected_entry;
  };
  const Case cases[] = {
      {true, 10.26, 20.0, 10.1, 20.3},   // A's beat 20; its bar's start, so B's bar's start
      {true, 10.9, 20.0, 11.1, 19.3},    // beat 2 of A's bar: beat 2 of B's, the nearer one
      {true, 11.3, 0.2, 11.1, 1.3},      // back to 0.8 s would cross B's start: a bar later
      {false, 10.26, 20.1, 10.5, 20.0},  // no grids: beats from 0 s at the tempo
  };
  for (const auto& c : cases) {
    a.beat_grid = c.grids ? std::optional(grid(120, 0.1, 40)) : std::nullopt;
    b.beat_grid = c.grids ? std::optional(grid(120, 0.3, 40)) : std::nullopt;
    config.preferred_exit_time = c.exit;
    config.preferred_entry_time = c.entry;
    const CrossfadeResult r = find_transition(a, b, config);
    EXPECT_NEAR(r.exit_time, c.expected_exit, 1e-9) << c.exit << " " << c.entry;
    EXPECT_NEAR(r.entry_time, c.expected_entry, 1e-9) << c.exit << " " << c.entry;
  }
}

TEST(Finder, TheReportedPointsAreTheOnesPlayed) {
  // A's loud click at its snapped exit starts the fade; B's loud click
  // twelve beats after its snapped entry comes 6 s into the fade.  Each song is
  // heard alone (the other silent), so the click found is that song's.
  const double exit = 10.26, entry = 20.0;  // snapped to 10.1 and 20.3
  for (const bool a_heard : {true, false}) {
    SongAnalysis a = analysed(a_heard ? clicks(0.5, 40, 10.0) : constant(0.0f, 40), 120);
    SongAnalysis b = analysed(a_heard ? constant(0.0f, 40) : clicks(0.5, 40, 26.0), 120);
    // The clicks lie on multiples of 0.5 s; the grids put the beats 0.1 s
    // (A) and 0.3 s (B) later, so shift the clicks onto them.
    for (auto* s : {&a, &b}) {
      const double shift = s == &a ? 0.1 : 0.3;
      auto audio = *s->audio;
      for (auto* ch : {&audio.left, &audio.right, &audio.mono}) {
        ch->insert(ch->begin(), samples(shift), 0.0f);
        ch->resize(samples(40), 0.0f);
      }
      s->audio = std::make_shared<const AudioData>(std::move(audio));
    }
    a.beat_grid = grid(120, 0.1, 40);
    b.beat_grid = grid(120, 0.3, 40);
    CrossfadeConfig config = plain_config();
    config.beat_snap = true;
    config.preferred_exit_time = exit;
    config.preferred_entry_time = entry;
    const CrossfadeResult r = find_transition(a, b, config);
    ASSERT_NEAR(r.exit_time, 10.1, 1e-9);
    ASSERT_NEAR(r.entry_time, 20.3, 1e-9);
    const auto hits = click_positions(r.left, 0.1f);
    const auto loud = std::max_element(hits.begin(), hits.end(), [&](std::size_t x, std::size_t y) {
      return std::abs(r.left[x]) < std::abs(r.left[y]);
    });
    ASSERT_NE(loud, hits.end());
    const std::size_t expected = a_heard ? r.fade_start : r.fade_start + samples(6.0);
    EXPECT_NEAR(static_cast<double>(*loud), static_cast<double>(expected), 1.0) << (a_heard ? "A" : "B");
  }
}

TEST(Finder, ThePhraseAnchorEndsTheFadeOnABoundary) {
  SongAnalysis a = analysed(square(0.1f, 100), 120);
  a.beat_grid = grid(120, 0.0, 100);
  const SongAnalysis b = analysed(square(0.1f, 100), 120);
  struct Case {
    std::vector<double> boundaries;
    double exit, fade;
    std::optional<double> ends_on;  // the boundary the fade ends on, if any
  };
  const Case cases[] = {
      {{50, 66, 71, 74, 79}, 64.0, 8.0, 71},  // reach 4 s around 72 s: 71 is nearest
      {{60, 63, 77, 66.5}, 64.0, 8.0, {}},    // none within reach (63 lies before the exit)
      {{65.5, 67}, 64.0, 1.0, 67},            // 1.5 s is shorter than any fade: the next one
      {{65.5}, 64.0, 1.0, {}},
      {{71, 73}, 64.0, 8.0, 71},  // equally near: the earlier in the list
      {{73, 71}, 64.0, 8.0, 73},
      {{88, 95}, 64.0, 30.0, 88},  // reach 15 s; 95 would need a fade past 30 s
      {{}, 64.0, 8.0, {}},
  };
  for (const auto& c : cases) {
    a.phrases.clear();
    for (double t : c.boundaries) a.phrases.push_back({t, static_cast<std::size_t>(t / 2), 1.0, 4});
    CrossfadeConfig config = plain_config(c.fade);
    config.phrase_anchor = true;
    config.preferred_exit_time = c.exit;
    config.preferred_entry_time = 10.0;
    const CrossfadeResult r = find_transition(a, b, config);
    const double expected_fade = c.ends_on ? *c.ends_on - c.exit : std::max(c.fade, 2.0);
    EXPECT_NEAR(static_cast<double>(r.fade_len), expected_fade * kRate, 1.0) << c.exit << " " << c.fade;
    EXPECT_NEAR(r.exit_time, c.exit, 1e-9);  // the exit itself stays
    // The fade starts at the exit, so its last sample is A's at the
    // boundary.
    EXPECT_EQ(r.fade_start, samples(15));
  }
}

TEST(Finder, ThePhraseAnchorEndsTheFadeOnThePhraseAnAnalysisFinds) {
  // A song of 8-bar parts that differ (drums alone, everything, no drums):
  // its phrases start where the parts do, known by construction.  The fade
  // from an exit four bars into a part ends on the next part's first beat,
  // within one envelope hop.
  using testsupport::GrooveSong;
  GrooveSong song;
  song.bpm = 128;
  song.first_beat = 0.31;
  const auto house = testsupport::four_on_the_floor();
  song.parts = {{8, house, true, false, false},
                {8, house},
                {8, house, false, true, true},
                {8, house},
                {8, house, true, false, false}};
  const platform::ScopedTempDir dir;
  testsupport::write_float_wav(dir.path() / "a.wav", testsupport::make_groove_song(song));
  const auto a = analyze_song(dir.path() / "a.wav");
  ASSERT_TRUE(a && a->beat_grid);
  const SongAnalysis b = analysed(square(0.1f, 60, a->audio->sample_rate), 128);
  const double bar = 240.0 / 128;
  for (const std::size_t part : testsupport::part_starts(song)) {
    const double boundary = song.first_beat + static_cast<double>(part) * bar;
    CrossfadeConfig config = plain_config(8);
    config.phrase_anchor = true;
    config.beat_snap = true;
    config.preferred_exit_time = boundary - 4 * bar;  // 7.5 s before it
    config.preferred_entry_time = 10.0;
    const CrossfadeResult r = find_transition(*a, b, config);
    const double fade_end = r.exit_time + static_cast<double>(r.fade_len) / r.sample_rate;
    EXPECT_NEAR(fade_end, boundary, static_cast<double>(bpm::kHop) / r.sample_rate) << "bar " << part;
  }
}

TEST(Finder, ACutOverKeepsItsTwoSecondsAndThePhraseAnchorPlacesIt) {
  // 124 and 90 BPM: no octave of B is within reach of a stretch, so the
  // songs cut over in 2 s.  The anchor moves that cut to end on A's phrase
  // boundary nearest its end (within 8 beats, 3.87 s) and never lengthens
  // it.
  SongAnalysis a = analysed(square(0.1f, 100), 124);
  a.beat_grid = grid(124, 0.0, 100);
  const SongAnalysis b = analysed(square(0.1f, 100), 90);
  struct Case {
    std::optional<double> exit;  // preferred; else the song's end less the fade (92 s)
    std::vector<double> boundaries;
    bool snap;
    double exit_used;
  };
  const Case cases[] = {
      {64.0, {50, 66.5, 71}, false, 64.5},    // the cut's end at 66 s: 66.5 is nearest
      {64.0, {68.8}, false, 66.8},            // would have made a fade of 4.8 s
      {64.0, {62.5}, false, 60.5},            // a boundary before the cut's end moves it earlier
      {64.0, {50, 80}, false, 64.0},          // none within reach: the cut stays
      {64.0, {66.5}, true, 64.5},             // snapped first (63.87 s), then placed; not snapped again
      {std::nullopt, {93, 95}, false, 91.0},  // equally near 94 s: the earlier in the list
      {std::nullopt, {}, false, 92.0},
  };
  for (const auto& c : cases) {
    a.phrases.clear();
    for (double t : c.boundaries) a.phrases.push_back({t, static_cast<std::size_t>(t / 2), 1.0, 4});
    CrossfadeConfig config = plain_config(8.0);
    config.phrase_anchor = true;
    config.beat_snap = c.snap;
    config.preferred_exit_time = c.exit;
    config.preferred_entry_time = 10.0;
    const CrossfadeResult r = find_transition(a, b, config);
    const std::string what = std::to_string(c.exit.value_or(-1)) + (c.snap ? " snapped" : "");
    EXPECT_NEAR(static_cast<double>(r.fade_len), 2.0 * kRate, 1.0) << what;
    EXPECT_NEAR(r.exit_time, c.exit_used, 1e-9) << what;
    EXPECT_EQ(r.fade_start, samples(15)) << what;  // the lead-in runs up to the moved exit
  }
}

TEST(Finder, BothSongsAreBroughtToTheSameLoudness) {
  // Square waves: loudness 20·log10(a) − 0.691.  A spike of 0.8 limits the
  // gain to 0.99 ÷ 0.8; a song below −60 dB is left alone.
  Stereo spiky = square(0.1f, 40);
  spiky.left[samples(30)] = 0.8f;
  struct Case {
    const char* what;
    Stereo song;
    float gain;
  };
  const Case cases[] = {
      {"quiet: raised to −14 dB", square(0.05f, 40),
       static_cast<float>(std::pow(10.0, (-14.0 + 0.691 - 20 * std::log10(0.05)) / 20))},
      {"peaky: held at 0.99", spiky, 0.99f / 0.8f},
      {"below −60 dB: untouched", square(0.0005f, 40), 1.0f},
  };
  for (const auto& c : cases) {
    const SongAnalysis a = analysed(c.song, 120);
    const SongAnalysis b = analysed(c.song, 120);
    CrossfadeConfig config = plain_config();
    config.preferred_exit_time = 20.0;
    config.preferred_entry_time = 10.0;
    const CrossfadeResult r = find_transition(a, b, config);
    // The lead-in is A from 5 s, the tail B from 18 s.
    for (const std::size_t i : {std::size_t{0}, samples(3.3), samples(10.01)}) {
      EXPECT_NEAR(r.left[i], c.song.left[samples(5) + i] * c.gain, 1e-5) << c.what << " lead " << i;
    }
    const std::size_t tail = r.fade_start + r.fade_len;
    for (const std::size_t i : {std::size_t{1}, samples(2.5)}) {
      EXPECT_NEAR(r.right[tail + i], c.song.right[samples(18) + i] * c.gain, 1e-5) << c.what << " tail " << i;
    }
  }
}

TEST(Finder, SongsAtDifferentRatesAreRenderedAtTheHigherOne) {
  const SongAnalysis a = analysed(square(0.1f, 30, 8000), 120);
  const SongAnalysis b = analysed(square(0.1f, 30, 11025), 120);
  CrossfadeConfig config = plain_config();
  config.preferred_exit_time = 20.0;
  config.preferred_entry_time = 5.0;
  for (const auto* order : {"ab", "ba"}) {
    const CrossfadeResult r = order[0] == 'a' ? find_transition(a, b, config) : find_transition(b, a, config);
    EXPECT_EQ(r.sample_rate, 11025u);
    EXPECT_EQ(r.fade_len, samples(8, 11025));
    EXPECT_EQ(r.fade_start, samples(15, 11025));
  }
}

TEST(Finder, BPlaysAtAsTempoOrItsOctaveWheneverItsBeatsWouldDriftFromAs) {
  // B's clicks mark its beats, the one about 12 s (as B plays) after the
  // entry near 60 s loudly.  Entering B there must put that click as many
  // of B's beats (as B plays) after the fade's start, stretched or not: an
  // entry left on B's own timeline would read the stretched B seconds
  // early.
  const SongAnalysis a = analysed(clicks(0.5, 60), 120);
  struct Case {
    double bpm_b;
    double beat_out;  // B's beat in the transition
    double fade;      // the fade rendered
    int counted;      // B's beats counted as one of A's (2 at double time)
  };
  // Played as they are, B's beats would drift from A's by 1.6 % (122),
  // 0.08 % (120.1) or 0.008 % (120.01) of the 23 s heard of B (the fade and
  // the tail): 370, 19 or 2 ms.  Only the last is left alone.  Tempos an
  // octave away play at double (235, 240) or half time (61); one that no
  // octave brings within reach of an unheard stretch (150) plays at its own
  // speed through the shortest fade.
  const Case cases[] = {
      {122, 0.5, 8, 1},  {125, 0.5, 8, 1},  {115, 0.5, 8, 1}, {120.1, 0.5, 8, 1}, {120.01, 60.0 / 120.01, 8, 1},
      {235, 0.25, 8, 2}, {240, 0.25, 8, 2}, {61, 1.0, 8, 1},  {150, 0.4, 2, 1}};
  for (const auto& c : cases) {
    const double beat_b = 60.0 / c.bpm_b;
    // B's beat nearest 60 s that is counted as one of A's.
    const double entry = std::round(60.0 / (c.counted * beat_b)) * c.counted * beat_b;
    const double loud_beats = std::round(12.0 / c.beat_out);
    const SongAnalysis b = analysed(clicks(beat_b, 120, entry + loud_beats * beat_b), c.bpm_b);
    // Both points lie on their songs' beats, so snapping must keep them:
    // B's beat is snapped on B's own timeline, not on the stretched one.
    for (const bool snap : {false, true}) {
      CrossfadeConfig config = plain_config();
      config.beat_snap = snap;
      config.preferred_exit_time = 40.0;
      config.preferred_entry_time = entry;
      const CrossfadeResult r = find_transition(a, b, config);
      EXPECT_EQ(r.fade_len, samples(c.fade)) << c.bpm_b;
      const auto tail = std::span<const float>(r.left).subspan(r.fade_start + r.fade_len);
      const auto hits = click_positions(tail, 0.1f);
      ASSERT_GE(hits.size(), 10u) << c.bpm_b;
      const double spacing =
          static_cast<double>(hits.back() - hits.front()) / static_cast<double>(hits.size() - 1) / kRate;
      EXPECT_NEAR(spacing, c.beat_out, 0.001) << c.bpm_b;
      const auto loud =
          std::max_element(hits.begin(), hits.end(), [&](std::size_t x, std::size_t y) { return tail[x] < tail[y]; });
      const double loud_after_fade_start = static_cast<double>(*loud + r.fade_len) / kRate;
      // The stretch keeps B's clicks in time.
      EXPECT_NEAR(loud_after_fade_start, loud_beats * c.beat_out, 0.003) << c.bpm_b << (snap ? " snapped" : "");
      // The points are reported in the songs' own files.
      EXPECT_NEAR(r.exit_time, 40.0, 1e-9) << c.bpm_b;
      EXPECT_NEAR(r.entry_time, entry, 1e-9) << c.bpm_b;
    }
  }
}

TEST(Finder, AtDoubleOrHalfTimeBsBarsLineUpWithAsFromBsDownbeats) {
  // A at 120 BPM, bars of 2 s from 0.1 s; the exit at 10.6 s is a quarter
  // into A's bar, on its second beat.  B at double time (240 BPM) counts
  // two of its bars as one of A's, from its first downbeat at 0.3 s; at
  // half time (60 BPM) half of its bar.  Either way B's downbeat then lands
  // on A's (at 10.1 s in A, 0.5 s before the exit).
  SongAnalysis a = analysed(square(0.1f, 40), 120);
  a.beat_grid = grid(120, 0.1, 40);
  struct Case {
    double bpm_b;
    double entry, expected;
  };
  const Case cases[] = {
      {240, 20.0, 20.8},  // 0.25 of 2 s from 0.3 s: two of B's beats past its downbeat at 20.3 s
      {240, 21.3, 20.8},  // counted in B's own bars, 21.55 s: B's downbeat on A's off-beat
      {60, 20.0, 20.8},   // 0.25 of 2 s: half a beat past B's downbeat at 20.3 s
      {60, 21.9, 22.8},   // half a beat past B's third beat, on A's downbeat as its first is
  };
  for (const auto& c : cases) {
    SongAnalysis b = analysed(square(0.1f, 40), c.bpm_b);
    b.beat_grid = grid(c.bpm_b, 0.3, 40);
    for (const bool snap : {false, true}) {
      CrossfadeConfig config = plain_config();
      config.beat_snap = snap;
      config.preferred_exit_time = 10.6;
      config.preferred_entry_time = c.entry;
      EXPECT_NEAR(find_transition(a, b, config).entry_time, c.expected, 1e-9) << c.bpm_b << " " << c.entry;
    }
  }
}

TEST(Finder, OptionsAreTheBestScoredPairsRankedFromOne) {
  SongAnalysis a = analysed(square(0.1f, 60), 120);
  SongAnalysis b = analysed(square(0.1f, 60), 124);
  a.zones = {zone(20.0, candidates::ZoneType::EnergyDip), zone(40.0, candidates::ZoneType::Outro)};
  b.zones = {zone(4.0, candidates::ZoneType::Intro), zone(30.0, candidates::ZoneType::Breakdown)};
  struct Case {
    std::size_t n;
    std::size_t count;
  };
  const Case cases[] = {
      {0, 0}, {1, 1}, {3, 3}, {5, 4}, {std::size_t{1} << 63, 4}, {std::numeric_limits<std::size_t>::max(), 4}};
  for (const auto& c : cases) {
    const auto options = find_transition_options_with_profile(a, b, c.n, nullptr);
    ASSERT_EQ(options.size(), c.count) << c.n;
    for (std::size_t i = 0; i < options.size(); ++i) {
      EXPECT_EQ(options[i].rank, i + 1);
      EXPECT_EQ(options[i].exit_time, options[i].scored.pair.zone_a.start);
      EXPECT_EQ(options[i].entry_time, options[i].scored.pair.zone_b.start);
      if (i > 0) {
        EXPECT_GE(options[i - 1].scored.total, options[i].scored.total);
      }
    }
  }
  // The profile's weights score the pairs.
  DjStyleProfile only_bpm = DjStyleProfile::neutral();
  only_bpm.weights = {1, 0, 0, 0, 0, 0, 0, 0};
  const auto weighted = find_transition_options_with_profile(a, b, 4, &only_bpm);
  for (const auto& o : weighted) EXPECT_DOUBLE_EQ(o.scored.total, o.scored.pair.bpm_score);
  b.zones.clear();
  EXPECT_TRUE(find_transition_options_with_profile(a, b, 3, nullptr).empty());
}

TEST(Finder, PointsThatLeaveTooLittleMusicForTheRenderRankLast) {
  // B's music ends at 87.9 s of its 100 s; A's runs to its end at 100 s.
  // By their kinds alone (weights of the tempo only, equal for all) A's
  // outro at 95 s and B's intro at 77.4 s lead, but the outro leaves 5 s of
  // A for an 8 s fade and the intro 10.5 s of B for the fade and a 15 s
  // tail.
  SongAnalysis a = analysed(square(0.1f, 100), 120);
  Stereo ending = square(0.1f, 100);
  std::fill(ending.left.begin() + samples(87.9), ending.left.end(), 0.0f);
  std::fill(ending.right.begin() + samples(87.9), ending.right.end(), 0.0f);
  SongAnalysis b = analysed(ending, 120);
  a.zones = {zone(40.0, candidates::ZoneType::EnergyDip), zone(95.0, candidates::ZoneType::Outro)};
  b.zones = {zone(10.0, candidates::ZoneType::Breakdown), zone(77.4, candidates::ZoneType::Intro)};
  DjStyleProfile only_bpm = DjStyleProfile::neutral();
  only_bpm.weights = {1, 0, 0, 0, 0, 0, 0, 0};
  only_bpm.phrase_anchor = false;

  using Points = std::vector<std::pair<double, double>>;
  const auto points = [](const std::vector<TransitionOption>& options) {
    Points out;
    for (const auto& o : options) out.emplace_back(o.exit_time, o.entry_time);
    return out;
  };
  EXPECT_EQ(points(find_transition_options_with_profile(a, b, 4, &only_bpm)),
            (Points{{95, 77.4}, {40, 77.4}, {95, 10}, {40, 10}}));
  EXPECT_EQ(points(find_transition_options_with_profile(a, b, 4, &only_bpm, {}, TransitionRoom{8, 23})),
            (Points{{40, 10}, {95, 77.4}, {40, 77.4}, {95, 10}}));
  // Ranks follow the new order.
  const auto ranked = find_transition_options_with_profile(a, b, 4, &only_bpm, {}, TransitionRoom{8, 23});
  for (std::size_t i = 0; i < ranked.size(); ++i) EXPECT_EQ(ranked[i].rank, i + 1);
  // A room B's intro has: only A's outro goes last.
  EXPECT_EQ(points(find_transition_options_with_profile(a, b, 4, &only_bpm, {}, TransitionRoom{8, 10})),
            (Points{{40, 77.4}, {40, 10}, {95, 77.4}, {95, 10}}));

  // The render takes the well-placed pair, and its tail is B's music to
  // the end.
  const CrossfadeResult r = find_transition_with_profile(a, b, plain_config(), only_bpm);
  EXPECT_NEAR(r.exit_time, 40.0, 1e-9);
  EXPECT_NEAR(r.entry_time, 10.0, 1e-9);
  const auto last_second = std::span<const float>(r.left).last(kRate);
  EXPECT_TRUE(std::all_of(last_second.begin(), last_second.end(), [](float v) { return std::abs(v) > 0.05f; }));
}

TEST(Finder, AProfileSetsTheModeTheFadeAndTheTwoFlags) {
  SongAnalysis a = analysed(square(0.1f, 80), 120);
  a.beat_grid = grid(120, 0.0, 80);
  a.phrases = {{71.0, 35, 1.0, 4}};
  const SongAnalysis b = analysed(square(0.1f, 80), 120);
  CrossfadeConfig config = plain_config(8);
  config.preferred_exit_time = 64.0;
  config.preferred_entry_time = 10.0;
  struct Case {
    DjStyleProfile profile;
    double fade;  // the fade rendered
  };
  DjStyleProfile backwards = DjStyleProfile::open_format();
  backwards.fade_secs_range = std::pair{24.0, 12.0};
  backwards.phrase_anchor = false;
  DjStyleProfile no_anchor = DjStyleProfile::neutral();
  no_anchor.phrase_anchor = false;
  const Case cases[] = {
      {no_anchor, 8.0},                  // no range: the caller's fade
      {DjStyleProfile::neutral(), 7.0},  // its anchor (on) ends the fade on 71 s
      {DjStyleProfile::techno_hard_cut(), 2.5},
      {DjStyleProfile::disco_loop(), 16.0},  // 8 s raised into 16 … 32
      {backwards, 8.0},                      // a range upside down bounds nothing
  };
  for (const auto& c : cases) {
    const CrossfadeResult r = find_transition_with_profile(a, b, config, c.profile);
    EXPECT_EQ(r.fade_len, samples(c.fade)) << c.profile.id;
  }
  // The caller's config is left as it came.
  EXPECT_EQ(config.fade_secs, 8.0);
  EXPECT_FALSE(config.phrase_anchor);
}

// A song of four stems and their sum, written where the stand-in separator
// takes its stems from and as the song's own file.
struct StemmedSong {
  SongAnalysis analysis;
  std::vector<Stereo> stems;
};

StemmedSong stemmed(const fs::path& stems_folder, const fs::path& file, double bpm, float gain, std::uint32_t seed) {
  testsupport::SongSpec spec;
  spec.bpm = bpm;
  spec.sample_rate = kRate;
  spec.seconds = 60;
  spec.seed = seed;
  spec.gain = gain;
  const auto part = [&](bool drums, bool bass, bool chords) {
    testsupport::SongSpec s = spec;
    s.drums = drums;
    s.bass = bass;
    s.chords = chords;
    return testsupport::make_song(s);
  };
  StemmedSong song;
  song.stems = {part(true, false, false), part(false, true, false), constant(0.0f, 60), part(false, false, true)};
  Stereo mix = constant(0.0f, 60);
  for (const auto& stem : song.stems) {
    for (std::size_t i = 0; i < mix.left.size(); ++i) {
      mix.left[i] += stem.left[i];
      mix.right[i] += stem.right[i];
    }
  }
  const char* names[] = {"drums", "bass", "vocals", "other"};
  fs::create_directories(stems_folder / file.stem());
  for (std::size_t k = 0; k < 4; ++k) {
    testsupport::write_float_wav(stems_folder / file.stem() / (std::string(names[k]) + ".wav"), song.stems[k]);
  }
  testsupport::write_float_wav(file, mix);
  song.analysis = analysed(mix, bpm);
  song.analysis.source_path = file;
  return song;
}

class StemFinder : public ::testing::Test {
 protected:
  platform::ScopedTempDir dir_;
  fs::path bin_ = testsupport::write_stand_in_separator(dir_.path());
  fs::path log_ = dir_.path() / "separator.log";
  ScopedEnv cache_{"XDG_CACHE_HOME", (dir_.path() / "cache").string()};
  ScopedEnv bin_env_{"CORVANE_DEMUCS_BIN", bin_.string()};
  ScopedEnv log_env_{"STAND_IN_LOG", log_.string()};
  ScopedEnv stems_env_{"STAND_IN_STEMS", (dir_.path() / "stems").string()};
  ScopedEnv status_{"STAND_IN_STATUS", nullptr};
  ScopedEnv help_{"STAND_IN_HELP_STATUS", nullptr};
  ScopedEnv name_{"STAND_IN_NAME", nullptr};
  ScopedEnv skip_{"STAND_IN_SKIP", nullptr};
  ScopedEnv sleep_{"STAND_IN_SLEEP", nullptr};

  // A stem-aware profile whose envelopes change nothing, so that its render
  // must be the render of the full mixes.
  static DjStyleProfile neutral_stems(bool stem_aware) {
    DjStyleProfile p = DjStyleProfile::neutral();
    p.phrase_anchor = false;
    p.stem_aware = stem_aware;
    p.stem_envelopes = crossfade::StemEnvelopes{{0, 1, 1, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}};
    return p;
  }
};

TEST_F(StemFinder, StemsAreGainedLikeTheFullMixes) {
  // Quiet songs, raised by the loudness match: stems left at their level
  // would give a render far quieter than the full mixes'.
  const auto a = stemmed(dir_.path() / "stems", dir_.path() / "a.wav", 120, 0.05f, 1);
  const auto b = stemmed(dir_.path() / "stems", dir_.path() / "b.wav", 120, 0.08f, 2);
  CrossfadeConfig config = plain_config(6);
  config.preferred_exit_time = 40.1;  // snapped to 40 s
  config.preferred_entry_time = 12.0;
  config.beat_snap = true;
  const CrossfadeResult stems = find_transition_with_profile(a.analysis, b.analysis, config, neutral_stems(true));
  const CrossfadeResult mixes = find_transition_with_profile(a.analysis, b.analysis, config, neutral_stems(false));
  ASSERT_EQ(testsupport::read_lines(log_).size() > 0, true);  // the separator ran
  ASSERT_EQ(stems.left.size(), mixes.left.size());
  // Both report the snapped points they played.
  EXPECT_EQ(stems.exit_time, 40.0);
  EXPECT_EQ(mixes.exit_time, 40.0);
  EXPECT_EQ(stems.entry_time, mixes.entry_time);
  EXPECT_EQ(stems.fade_start, mixes.fade_start);
  EXPECT_EQ(stems.fade_len, mixes.fade_len);
  EXPECT_LT(max_difference(stems.left, mixes.left), 1e-4f);
  EXPECT_LT(max_difference(stems.right, mixes.right), 1e-4f);
  EXPECT_GT(*std::max_element(mixes.left.begin(), mixes.left.end()), 0.3f);  // the match raised them
}

TEST_F(StemFinder, StemsAreStretchedLikeTheFullMixes) {
  const auto a = stemmed(dir_.path() / "stems", dir_.path() / "a.wav", 120, 0.3f, 3);
  const auto b = stemmed(dir_.path() / "stems", dir_.path() / "b.wav", 126, 0.3f, 4);
  CrossfadeConfig config = plain_config(6);
  config.preferred_exit_time = 40.0;
  config.preferred_entry_time = 20.0;
  const CrossfadeResult stems = find_transition_with_profile(a.analysis, b.analysis, config, neutral_stems(true));
  const CrossfadeResult mixes = find_transition_with_profile(a.analysis, b.analysis, config, neutral_stems(false));
  ASSERT_EQ(stems.left.size(), mixes.left.size());
  // B's beats lie at the same places second by second: each stem went
  // through the stretch of the mix, its frames (chosen for that stem alone)
  // within 15 ms of the same places as the mix's.
  const std::size_t tail = mixes.fade_start + mixes.fade_len;
  const long tolerance = static_cast<long>(0.015 * kRate) + 1;
  for (std::size_t from = tail; from + kRate <= mixes.left.size(); from += kRate) {
    EXPECT_LE(std::abs(testsupport::envelope_lag(mixes.mono, stems.mono, from, kRate, 3 * tolerance)), 2 * tolerance)
        << from;
  }
}

TEST_F(StemFinder, LoudStemsNeverClip) {
  // Songs whose gain stops at the 0.99 peak, their kicks meeting in phase
  // through the fade, in the default envelopes' staggered fades.
  const auto a = stemmed(dir_.path() / "stems", dir_.path() / "a.wav", 120, 0.9f, 7);
  const auto b = stemmed(dir_.path() / "stems", dir_.path() / "b.wav", 120, 0.9f, 7);
  DjStyleProfile stems = DjStyleProfile::neutral();
  stems.stem_aware = true;
  stems.phrase_anchor = false;
  for (const auto eq : {crossfade::EqMode::off(), crossfade::EqMode::with(djstyles::DjStyle::BeatMash),
                        crossfade::EqMode::with(djstyles::DjStyle::Smooth)}) {
    stems.preferred_eq = eq;
    CrossfadeConfig config = plain_config(8);
    config.curve = crossfade::kCurveEqualPower;
    config.preferred_exit_time = 40.0;
    config.preferred_entry_time = 20.0;
    const CrossfadeResult r = find_transition_with_profile(a.analysis, b.analysis, config, stems);
    float peak = 0.0f;
    for (const auto* channel : {&r.left, &r.right}) {
      for (const float v : *channel) peak = std::max(peak, std::abs(v));
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
  }
  ASSERT_FALSE(testsupport::read_lines(log_).empty());  // the separator ran
}

TEST_F(StemFinder, WithoutStemsTheFullMixesAreRendered) {
  const auto a = stemmed(dir_.path() / "stems", dir_.path() / "a.wav", 120, 0.3f, 5);
  auto b = stemmed(dir_.path() / "stems", dir_.path() / "b.wav", 120, 0.3f, 6);
  CrossfadeConfig config = plain_config(6);
  config.preferred_exit_time = 40.0;
  config.preferred_entry_time = 20.0;
  DjStyleProfile delayed = neutral_stems(true);
  delayed.stem_envelopes->drums.delay_frac = 0.5;  // a stem render would differ from the mixes'
  const CrossfadeResult mixes = find_transition_with_profile(a.analysis, b.analysis, config, neutral_stems(false));

  struct Case {
    const char* what;
    const char* variable;
    const char* value;
  };
  const Case cases[] = {
      {"the separator fails", "STAND_IN_STATUS", "1"},
      {"the separator is missing", "STAND_IN_HELP_STATUS", "1"},
      {"a stem does not decode", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> steer;
    if (c.variable != nullptr) steer.emplace(c.variable, c.value);
    if (c.variable == nullptr) {
      // Separate once, then spoil B's cached vocals.
      const auto paths = demucs::separate_to_stems(*b.analysis.source_path, false);
      ASSERT_TRUE(paths.has_value());
      std::ofstream(paths->vocals, std::ios::trunc) << "not audio";
    }
    testing::internal::CaptureStderr();
    const CrossfadeResult r = find_transition_with_profile(a.analysis, b.analysis, config, delayed);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.left, mixes.left) << c.what;
  }

  // Without a source file the separator is not even asked.
  fs::remove(log_);
  b.analysis.source_path.reset();
  const CrossfadeResult r = find_transition_with_profile(a.analysis, b.analysis, config, delayed);
  EXPECT_EQ(r.left, mixes.left);
  EXPECT_FALSE(fs::exists(log_));
}

TEST(Finder, StretchingOnlyWhatTheRenderReadsIsTheSameMusic) {
  // The reference: B stretched whole, then the same transition rendered from
  // it at the points the finder chose.
  testsupport::SongSpec spec;
  spec.sample_rate = 22050;
  spec.seconds = 90;
  spec.bpm = 118;
  const SongAnalysis a = analysed(testsupport::make_song(spec), 118);
  spec.bpm = 126;
  spec.seed = 9;
  const Stereo song_b = testsupport::make_song(spec);
  const SongAnalysis b = analysed(song_b, 126);
  CrossfadeConfig config = plain_config(8);
  config.beat_snap = true;
  config.preferred_exit_time = 50.0;
  config.preferred_entry_time = 40.0;
  const CrossfadeResult r = find_transition(a, b, config);

  const auto gain = [](const AudioData& audio) {
    const double l = normalize::measure_loudness(audio.mono).loudness;
    float peak = 0.0f;
    for (const float v : audio.left) peak = std::max(peak, std::abs(v));
    for (const float v : audio.right) peak = std::max(peak, std::abs(v));
    return static_cast<float>(std::min(std::pow(10.0, (-14.0 - l) / 20.0), 0.99 / peak));
  };
  const float gain_a = gain(*a.audio);
  const float gain_b = gain(*b.audio);
  std::vector<float> al = a.audio->left, ar = a.audio->right, bl = b.audio->left, br = b.audio->right;
  for (auto& v : al) v *= gain_a;
  for (auto& v : ar) v *= gain_a;
  for (auto& v : bl) v *= gain_b;
  for (auto& v : br) v *= gain_b;
  const auto whole = time_stretch::time_stretch_stereo(bl, br, 22050, 118.0 / 126.0);
  ASSERT_TRUE(whole.has_value());
  CrossfadeConfig reference_config = config;
  reference_config.bpm_a = 118;
  reference_config.bpm_b = 126;
  reference_config.beat_snap = false;  // the reported points come snapped
  // The entry is reported in B's own file; the whole stretch plays it
  // 126 ÷ 118 times later.
  const CrossfadeResult reference = crossfade::crossfade_stereo(
      al, ar, whole->left, whole->right, r.exit_time, r.entry_time / (118.0 / 126.0), reference_config, 22050);
  ASSERT_EQ(r.left.size(), reference.left.size());
  EXPECT_EQ(r.fade_start, reference.fade_start);
  EXPECT_EQ(r.fade_len, reference.fade_len);
  // The lead-in is A as it was; after it, B's music lies where it does in
  // the whole stretch, second by second: sample for sample once the two
  // stretches' searches meet, and never further apart than the twice 15 ms
  // within which the stretcher lays every frame of either.
  EXPECT_EQ(std::vector<float>(r.left.begin(), r.left.begin() + r.fade_start),
            std::vector<float>(reference.left.begin(), reference.left.begin() + reference.fade_start));
  const std::size_t tail = r.fade_start + r.fade_len;
  std::size_t windows = 0;
  for (std::size_t from = tail; from + 22050 <= r.mono.size(); from += 22050, ++windows) {
    EXPECT_LE(std::abs(testsupport::envelope_lag(reference.mono, r.mono, from, 22050, 1000)), 662) << from;
  }
  EXPECT_GE(windows, 14u);
}

}  // namespace
}  // namespace engine
