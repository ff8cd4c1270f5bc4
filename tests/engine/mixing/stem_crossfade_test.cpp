/*
 * Checks the stem-by-stem crossfade against known signals. Generated songs, whose mix is exactly
 * the sum of their four stems, are rendered both as stems and through the plain stereo crossfade,
 * or compared with the source mix outside the fades. Constant-level stems make the gain at a given
 * moment readable straight from one output sample, which tests fade placement, gain, pan and the
 * peak guard. The last test writes WAV files and loads them back at one rate. Stem order is drums,
 * bass, vocals, other throughout, and the envelopes follow the same order.
 */
#include "engine/mixing/stem_crossfade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/mixing/render.h"
#include "platform/dirs.h"
#include "tests/support/alignment.h"
#include "tests/support/songs.h"

namespace engine::crossfade {
namespace {

namespace fs = std::filesystem;
using testsupport::max_difference;
using testsupport::SongSpec;

// A low rate keeps the songs small; nothing here depends on it.
constexpr std::uint32_t kRate = 8000;

// The sample rate is dropped here, so callers must generate at kRate and pass kRate to the render.
StereoBuffer from(const testsupport::Stereo& s) { return {s.left, s.right}; }

// The four stems of a generated song: its drums, bass line, a sung-like
// tone for the vocals and its chords, and their sum.
struct Song {
  // Indexed 0 drums, 1 bass, 2 vocals, 3 other; the numeric stem indices in the tests rely on this
  // order.
  StemSet stems;
  StereoBuffer mix;
};

Song make_song(double bpm, double seconds, std::uint32_t seed) {
  SongSpec spec;
  spec.bpm = bpm;
  spec.sample_rate = kRate;
  spec.seconds = seconds;
  spec.seed = seed;
  spec.gain = 0.4f;
  // Renders the same spec with only the chosen parts switched on, so the stems share tempo, seed
  // and length and line up sample for sample.
  const auto part = [&](bool drums, bool bass, bool chords) {
    SongSpec s = spec;
    s.drums = drums;
    s.bass = bass;
    s.chords = chords;
    return from(testsupport::make_song(s));
  };
  Song song;
  song.stems = {part(true, false, false), part(false, true, false), {}, part(false, false, true)};
  const auto n = song.stems[0].left.size();
  // The vocals slot was left empty above because its length comes from the drums stem. It must be
  // filled before the summing loop, which reads n frames of every stem.
  for (auto* channel : {&song.stems[2].left, &song.stems[2].right}) {
    channel->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      (*channel)[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * (440.0 + 40.0 * std::sin(t)) * t));
    }
  }
  // The mix is summed from the stems rather than generated separately, so a difference between a
  // stem render and a mix render comes from the rendering alone.
  song.mix = {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  for (const auto& stem : song.stems) {
    for (std::size_t i = 0; i < n; ++i) {
      song.mix.left[i] += stem.left[i];
      song.mix.right[i] += stem.right[i];
    }
  }
  return song;
}

// Stems of n frames, all silent but stem k, which holds level throughout.
StemSet one_stem(std::size_t k, float level, std::size_t n) {
  StemSet set(4, StereoBuffer{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)});
  set[k] = {std::vector<float>(n, level), std::vector<float>(n, level)};
  return set;
}

// At level 0 the chosen stem is as silent as the rest, so the index does not matter.
StemSet silent(std::size_t n) { return one_stem(0, 0.0f, n); }

// No shift, full fade length, unity gain and centre pan for every stem: all four then fade
// together at the exit, as a plain crossfade does.
constexpr StemEnvelopes kNeutral{{0, 1, 1, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}};

// The linear curve puts a fading level at exactly half in the middle of its fade. The 15 s lead
// limit reappears as a literal 15.0 in the window arithmetic of later tests, so the two must
// change together.
CrossfadeConfig config(double fade_secs) {
  CrossfadeConfig c;
  c.bpm_a = 120.0;
  c.bpm_b = 124.0;
  c.max_lead_secs = 15.0;
  c.fade_secs = fade_secs;
  c.curve = kCurveLinear;
  return c;
}

// The other song gets a valid set each time, so the message has to name the song whose set is
// wrong.
TEST(StemCrossfade, RefusesSetsThatAreNotFourStems) {
  const StemSet four = silent(100);
  const StemSet three(four.begin(), four.begin() + 3);
  StemSet five = four;
  five.push_back(four[0]);
  EXPECT_EQ(crossfade_stems_stereo(three, four, kDefaultStemEnvelopes, config(8), kRate, 1, 1).error(),
            "expected 4 stems for song A");
  EXPECT_EQ(crossfade_stems_stereo(four, five, kDefaultStemEnvelopes, config(8), kRate, 1, 1).error(),
            "expected 4 stems for song B");
}

TEST(StemCrossfade, NeutralEnvelopesRenderThePlainTransitionOfTheSummedStems) {
  const Song a = make_song(120, 55, 1);
  const Song b = make_song(124, 50, 2);
  struct Case {
    const char* what;
    CrossfadeConfig config;
    double exit, entry;
  };
  std::vector<Case> cases;
  cases.push_back({"linear, exit past the lead limit", config(8), 40.3, 10.2});
  CrossfadeConfig snapped = config(6);
  snapped.beat_snap = true;
  snapped.curve = kCurveEqualPower;
  cases.push_back({"equal power, snapped", snapped, 33.37, 12.61});
  CrossfadeConfig styled = config(12);
  styled.eq = EqMode::with(djstyles::DjStyle::FilterSweep);
  cases.push_back({"filter sweep", styled, 40.0, 0.0});
  CrossfadeConfig unlimited = config(4);
  unlimited.max_lead_secs = std::nullopt;
  cases.push_back({"no lead limit", unlimited, 20.0, 30.0});
  cases.push_back({"exit within the lead limit", config(8), 9.0, 5.0});
  // B lasts 50 s and enters at 45 s, which leaves 5 s for a 10 s fade.
  cases.push_back({"fade cut short by B's end", config(10), 30.0, 45.0});

  for (const auto& c : cases) {
    const auto stems = crossfade_stems_stereo(a.stems, b.stems, kNeutral, c.config, kRate, c.exit, c.entry);
    ASSERT_TRUE(stems.has_value()) << c.what;
    const auto plain =
        crossfade_stereo(a.mix.left, a.mix.right, b.mix.left, b.mix.right, c.exit, c.entry, c.config, kRate);
    ASSERT_EQ(stems->left.size(), plain.left.size()) << c.what;
    ASSERT_EQ(stems->right.size(), plain.right.size()) << c.what;
    EXPECT_EQ(stems->fade_start, plain.fade_start) << c.what;
    EXPECT_EQ(stems->fade_len, plain.fade_len) << c.what;
    // Summing the stems after the gains instead of before rounds differently in float, so samples
    // get a small tolerance while lengths and fade positions must match exactly.
    EXPECT_LT(max_difference(stems->left, plain.left), 1e-5f) << c.what;
    EXPECT_LT(max_difference(stems->right, plain.right), 1e-5f) << c.what;
    EXPECT_LT(max_difference(stems->mono, plain.mono), 1e-5f) << c.what;
    EXPECT_EQ(stems->exit_time, c.exit) << c.what;  // as given, not snapped
    EXPECT_EQ(stems->entry_time, c.entry) << c.what;
  }
}

TEST(StemCrossfade, ShiftedStemsOfOneSongStayInStep) {
  // With the default envelopes the vocals fade 2 s before the exit and the
  // drums end 8 s after it; before and after that every stem still plays
  // its own song at the same place.
  const Song a = make_song(120, 50, 3);
  const Song b = make_song(120, 60, 4);
  const double exit = 40.0;
  const double entry = 20.0;
  const auto out = crossfade_stems_stereo(a.stems, b.stems, kDefaultStemEnvelopes, config(8), kRate, exit, entry);
  ASSERT_TRUE(out.has_value());
  // The lead is counted back from the earliest stem fade, not from the exit: 40 − 2 − 15 puts
  // output sample 0 at 23 s of A.
  const std::size_t window_start = static_cast<std::size_t>((exit - 2.0 - 15.0) * kRate);
  const std::size_t first_fade = static_cast<std::size_t>(15.0 * kRate);     // the vocals', 2 s before the exit
  const std::size_t last_fade_end = static_cast<std::size_t>(25.0 * kRate);  // the drums', 8 s after it
  // The exit lies 17 s into the output and B's entry point plays there, so output sample i is B's
  // sample 24000 + i (20 − 17 = 3 s at 8000 Hz). The subtraction is unsigned, so entry must stay
  // at 17 s or more.
  const std::size_t b_offset = static_cast<std::size_t>(entry * kRate) - static_cast<std::size_t>(17.0 * kRate);
  // 17 s up to the exit, 8 s until the drums' fade ends, then 15 s of B alone: 40 s in all.
  ASSERT_EQ(out->left.size(), static_cast<std::size_t>((17.0 + 8.0 + 15.0) * kRate));
  float lead = 0.0f;
  float tail = 0.0f;
  for (std::size_t i = 0; i < first_fade; ++i)
    lead = std::max(lead, std::abs(out->left[i] - a.mix.left[window_start + i]));
  // Starts 10 samples late so that rounding of the last fade's end cannot count as an error.
  for (std::size_t i = last_fade_end + 10; i < out->left.size(); ++i) {
    tail = std::max(tail, std::abs(out->left[i] - b.mix.left[b_offset + i]));
  }
  EXPECT_LT(lead, 1e-6f);
  EXPECT_LT(tail, 1e-6f);
  // The exit at 17 s plus the drums' 2 s delay gives 19 s; the fade covers 6 of the configured 8
  // s.
  EXPECT_EQ(out->fade_start, static_cast<std::size_t>(19.0 * kRate));  // the drums' fade
  EXPECT_EQ(out->fade_len, static_cast<std::size_t>(6.0 * kRate));
}

TEST(StemCrossfade, EachStemFadesWhereItsEnvelopePutsIt) {
  // A linear fade of one stem of A (level 0.5) into silence: the level is
  // whole before that stem's fade, half at its middle, gone after it.
  struct Case {
    std::size_t stem;
    double start;  // seconds from the exit
    double length;
  };
  // Starts and lengths implied by the default envelopes with an 8 s fade: the lengths are 0.75,
  // 0.4, 0.5 and 1 times 8 s. Changing those defaults or the fade length means changing this
  // table.
  const Case cases[] = {{0, 2.0, 6.0}, {1, 0.0, 3.2}, {2, -2.0, 4.0}, {3, 0.0, 8.0}};
  const std::size_t n = 50 * kRate;
  const double exit = 30.0;
  // The vocals' early fade sets the window even when the only sounding stem is another one, so
  // this start holds for every case.
  const double window_start = exit - 2.0 - 15.0;
  for (const auto& c : cases) {
    const auto out = crossfade_stems_stereo(one_stem(c.stem, 0.5f, n), silent(n), kDefaultStemEnvelopes, config(8),
                                            kRate, exit, 20.0);
    ASSERT_TRUE(out.has_value());
    const auto at = [&](double t_from_exit) {
      return out->left[static_cast<std::size_t>((exit + t_from_exit - window_start) * kRate)];
    };
    // Read 10 ms (80 samples) clear of the fade at either end, so rounding of its edges does not
    // matter.
    EXPECT_FLOAT_EQ(at(c.start - 0.01), 0.5f) << c.stem;
    EXPECT_NEAR(at(c.start + c.length / 2), 0.25f, 1e-3) << c.stem;
    EXPECT_FLOAT_EQ(at(c.start + c.length + 0.01), 0.0f) << c.stem;
  }

  // A stem whose scaled fade would be 0.8 s still fades for 2 s.
  StemEnvelopes quick = kNeutral;
  quick.other.duration_scale = 0.1;
  const auto out = crossfade_stems_stereo(one_stem(3, 0.5f, n), silent(n), quick, config(8), kRate, exit, 20.0);
  ASSERT_TRUE(out.has_value());
  // With no stem fading early, the window opens 15 s before the exit, not 17 s as above.
  const auto at = [&](double t) { return out->left[static_cast<std::size_t>((exit + t - 15.0) * kRate)]; };
  // Half way through a 2 s fade; a 0.8 s fade would already be silent here.
  EXPECT_NEAR(at(1.0), 0.25f, 1e-3);
  EXPECT_FLOAT_EQ(at(2.01), 0.0f);
}

TEST(StemCrossfade, GainPanAndThePeakGuard) {
  const std::size_t n = 40 * kRate;
  struct Case {
    double gain, pan;
    float level;  // of A's other stem
    float left, right;
  };
  // Pan only turns down the opposite channel: −0.5 keeps the left whole and halves the right, and
  // 3.0 acts as 1.0. A gain of 1.00005 must be ignored outright, since 0.500025 would fail the
  // float comparison.
  const Case cases[] = {
      {1.0, 0.0, 0.5f, 0.5f, 0.5f},     {1.0, 1.0, 0.5f, 0.0f, 0.5f},   {1.0, -0.5, 0.5f, 0.5f, 0.25f},
      {1.0, 3.0, 0.5f, 0.0f, 0.5f},     {0.5, 0.0, 0.5f, 0.25f, 0.25f}, {0.0, 0.0, 0.5f, 0.0f, 0.0f},
      {1.00005, 0.0, 0.5f, 0.5f, 0.5f},  // within the unity tolerance
      {1.0, 0.0, 1.2f, 0.95f, 0.95f},    // the mix peaks at 1.2: scaled to 0.95
      {1.0, 0.0, 0.99f, 0.99f, 0.99f},   // at 0.99: left alone
  };
  for (const auto& c : cases) {
    StemEnvelopes e = kNeutral;
    e.other.gain = c.gain;
    e.other.pan = c.pan;
    const auto out = crossfade_stems_stereo(one_stem(3, c.level, n), silent(n), e, config(8), kRate, 30.0, 5.0);
    ASSERT_TRUE(out.has_value());
    // One second into the output is still A's lead-in, far from the fade at 15 s, so only gain,
    // pan and the peak guard shape this sample.
    EXPECT_FLOAT_EQ(out->left[kRate], c.left) << c.gain << " " << c.pan << " " << c.level;
    EXPECT_FLOAT_EQ(out->right[kRate], c.right) << c.gain << " " << c.pan << " " << c.level;
    EXPECT_FLOAT_EQ(out->mono[kRate], (c.left + c.right) / 2);
  }
}

TEST(StemLoader, DecodesTheFourFilesAtTheRenderRate) {
  platform::ScopedTempDir dir;
  // Different tones left and right, so swapped-in or merged channels would show in the comparison
  // below.
  const auto tone = [](std::uint32_t rate) {
    testsupport::Stereo s;
    s.sample_rate = rate;
    s.left = testsupport::sine(220, 1.0, rate, 0.3f);
    s.right = testsupport::sine(330, 1.0, rate, 0.3f);
    return s;
  };
  const StemPaths paths{dir.path() / "drums.wav", dir.path() / "bass.wav", dir.path() / "vocals.wav",
                        dir.path() / "other.wav"};
  // The rates cover a file already at the target, one to bring up and one to bring down; each
  // lasts 1 s, so every stem should come out near 44100 frames.
  testsupport::write_float_wav(paths.drums, tone(44100));
  testsupport::write_float_wav(paths.bass, tone(22050));
  testsupport::write_float_wav(paths.vocals, tone(44100));
  testsupport::write_float_wav(paths.other, tone(48000));
  const auto set = load_stems(paths, 44100);
  ASSERT_TRUE(set.has_value());
  ASSERT_EQ(set->size(), 4u);
  for (const auto& stem : *set) {
    EXPECT_NEAR(static_cast<double>(stem.left.size()), 44100.0, 2.0);
    EXPECT_EQ(stem.left.size(), stem.right.size());
  }
  EXPECT_NE((*set)[0].left, (*set)[0].right);  // the channels are kept apart

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load. One undecodable file makes the whole set fail, though the other three are still good.
  std::ofstream(paths.vocals, std::ios::trunc) << "not audio";
  EXPECT_EQ(load_stems(paths, 44100), std::nullopt);
}

}  // namespace
}  // namespace engine::crossfade
