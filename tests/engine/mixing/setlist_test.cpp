// Set-list rendering on constant-level songs, so every output sample has a
// closed form: each song is a constant (a different one per song and
// channel) and the fades are the curves' gains.
#include "engine/mixing/setlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace engine::setlist {
namespace {

// A song of frames samples at rate whose left channel is level and right
// channel −level.
SongAnalysis constant_song(std::size_t frames, float level, std::uint32_t rate = 1000) {
  AudioData audio;
  audio.left.assign(frames, level);
  audio.right.assign(frames, -level);
  audio.mono.assign(frames, 0.0f);
  audio.sample_rate = rate;
  audio.channels = 2;
  SongAnalysis song;
  song.audio = std::make_shared<const AudioData>(std::move(audio));
  return song;
}

TEST(Setlist, TwoSongsAreLeadInFadeAndBody) {
  // At 1 kHz: exit 60 s, entry 10 s, fade 8 s, equal power.
  const std::vector<SongAnalysis> songs = {constant_song(90'000, 0.5f), constant_song(40'000, 0.25f)};
  const std::vector<SetlistPick> picks = {{60.0, 10.0, 8.0, 1}};
  const auto mix = render_setlist_stereo(songs, picks);
  ASSERT_TRUE(mix.has_value()) << mix.error();
  EXPECT_EQ(mix->sample_rate, 1000u);
  ASSERT_EQ(mix->left.size(), 60'000u + 8'000u + (40'000u - 18'000u));
  ASSERT_EQ(mix->right.size(), mix->left.size());
  EXPECT_EQ(mix->left[59'999], 0.5f);
  for (std::size_t j : {0u, 2000u, 4000u, 7999u}) {
    const double x = j / 8000.0;
    const double expected = 0.5 * std::cos(x * std::numbers::pi / 2) + 0.25 * std::sin(x * std::numbers::pi / 2);
    EXPECT_FLOAT_EQ(mix->left[60'000 + j], static_cast<float>(expected)) << j;
    EXPECT_FLOAT_EQ(mix->right[60'000 + j], static_cast<float>(-expected)) << j;
  }
  EXPECT_EQ(mix->left[68'000], 0.25f);
  EXPECT_EQ(mix->left.back(), 0.25f);
}

TEST(Setlist, CurvesGiveTheirGains) {
  const std::vector<SongAnalysis> songs = {constant_song(2000, 1.0f), constant_song(2000, 0.0f)};
  for (std::uint8_t curve : {0, 1, 2, 200}) {
    const std::vector<SetlistPick> picks = {{1.0, 0.0, 0.5, curve}};
    const auto mix = render_setlist_stereo(songs, picks);
    ASSERT_TRUE(mix.has_value());
    const double x = 125.0 / 500.0;  // a quarter into the fade
    const double smooth = x * x * (3 - 2 * x);
    const double expected = curve == 0 ? 1 - x : curve == 1 ? std::cos(x * std::numbers::pi / 2) : 1 - smooth;
    EXPECT_FLOAT_EQ(mix->left[1000 + 125], static_cast<float>(expected)) << int(curve);
  }
}

TEST(Setlist, FadeOfZeroStillRendersOneSample) {
  const std::vector<SongAnalysis> songs = {constant_song(1000, 0.5f), constant_song(1000, 0.25f)};
  const auto mix = render_setlist_stereo(songs, std::vector<SetlistPick>{{0.5, 0.2, 0.0, 0}});
  ASSERT_TRUE(mix.has_value());
  EXPECT_EQ(mix->left.size(), 500u + 1u + (1000u - 201u));
  EXPECT_EQ(mix->left[500], 0.5f);  // x = 0: all of the outgoing song
}

TEST(Setlist, FadePastTheShorterRemainderPlaysSilence) {
  // Song 0 has 100 samples left after its exit, song 1 has 300 after its
  // entry; a 1 s fade is cut to 300 samples, song 0 silent after its 100.
  const std::vector<SongAnalysis> songs = {constant_song(600, 0.5f), constant_song(400, 0.25f)};
  const auto mix = render_setlist_stereo(songs, std::vector<SetlistPick>{{0.5, 0.1, 1.0, 0}});
  ASSERT_TRUE(mix.has_value());
  EXPECT_EQ(mix->left.size(), 500u + 300u);
  EXPECT_FLOAT_EQ(mix->left[500 + 150], 0.25f * 0.5f);
  // An exit past the end copies the song whole and fades against silence.
  const auto past = render_setlist_stereo(songs, std::vector<SetlistPick>{{9.0, -1.0, 0.1, 0}});
  ASSERT_TRUE(past.has_value());
  EXPECT_EQ(past->left.size(), 600u + 100u + 300u);
}

TEST(Setlist, AnEarlyNextExitCutsTheMiddleSongToItsFade) {
  // Song 1 enters at 0.1 s with a 0.3 s fade, but its own exit is at 0.2 s:
  // it contributes only its fade-in, and the next fade starts at 0.2 s.
  const std::vector<SongAnalysis> songs = {constant_song(1000, 0.5f), constant_song(1000, 0.25f),
                                           constant_song(1000, 0.125f)};
  const std::vector<SetlistPick> picks = {{0.5, 0.1, 0.3, 0}, {0.2, 0.0, 0.1, 0}};
  const auto mix = render_setlist_stereo(songs, picks);
  ASSERT_TRUE(mix.has_value());
  EXPECT_EQ(mix->left.size(), 500u + 300u + 100u + 900u);
  EXPECT_FLOAT_EQ(mix->left[800], 0.25f);  // the second fade starts on song 1 at full gain
  EXPECT_EQ(mix->left.back(), 0.125f);
}

TEST(Setlist, ChecksFailWithTheirTexts) {
  const std::vector<SongAnalysis> one = {constant_song(100, 0.5f)};
  EXPECT_EQ(render_setlist_stereo(one, {}).error(), "setlist needs at least 2 songs");
  const std::vector<SongAnalysis> three = {constant_song(100, 0.5f), constant_song(100, 0.5f),
                                           constant_song(100, 0.5f)};
  EXPECT_EQ(render_setlist_stereo(three, std::vector<SetlistPick>(1)).error(),
            "expected 2 transitions for 3 songs; got 1");
  const std::vector<SongAnalysis> rates = {constant_song(100, 0.5f, 44100), constant_song(100, 0.5f, 48000)};
  EXPECT_EQ(render_setlist_stereo(rates, std::vector<SetlistPick>(1)).error(),
            "song 1 sample rate 48000 != setlist sample rate 44100");
}

}  // namespace
}  // namespace engine::setlist
