// The session render against closed forms: DC and ramp clips from an
// in-memory source, read back sample by sample from the 16-bit file, and
// the limits, failures and diagnostics around them.
#include "session/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "tests/support/file_faults.h"

namespace session::render {
namespace {

namespace fs = std::filesystem;

// Sessions and DC clips share this rate by default, so resampling comes in only where a test asks
// for another one.
constexpr std::uint32_t kRate = 44100;
// The coefficient of each side at pan 0: 1 ÷ √2.
constexpr float kCentre = 0.70710677f;

// Clips by song id, whatever range is asked for; counts the calls.
class ClipSource : public AudioSource {
 public:
  std::map<std::int64_t, DecodedClip> clips;
  mutable std::vector<std::int64_t> asked;

  // The call is noted before the lookup, so songs that are not found appear in asked too. Tests
  // read the list to see which blocks were decoded and in what order.
  std::expected<DecodedClip, SessionError> decode(std::int64_t song_id, double, double) const override {
    asked.push_back(song_id);
    const auto it = clips.find(song_id);
    if (it == clips.end()) {
      return std::unexpected(
          SessionError{SessionErrorKind::LibraryLookup, "song_id " + std::to_string(song_id) + " not in library"});
    }
    return it->second;
  }
};

DecodedClip mono_dc(float value, std::size_t frames, std::uint32_t rate = kRate) {
  return {std::vector<float>(frames, value), rate, 1};
}

// A 16-bit WAV file as read back: its format and interleaved samples.
struct Wav {
  // All fields start at zero, so a file that could not be read counts as 0 frames instead of
  // dividing by zero.
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::vector<std::int16_t> samples;

  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
  // Samples are interleaved, so channel 1 of frame 3 in a stereo file is samples[7]. Frame and
  // channel must lie inside the file; nothing is checked here.
  std::int16_t at(std::size_t frame, std::size_t channel = 0) const { return samples[frame * channels + channel]; }
};

// Walks the file chunk by chunk instead of assuming a fixed header, and checks that the stated
// sizes match the real length. Failures are recorded without stopping the test.
Wav read_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep the compiler from reading this line as a
  // function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  // memcpy reads at any offset without alignment trouble. The bytes are taken in the host's order,
  // so the host must be little-endian as WAV is.
  const auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // The length is tested first, since everything after it reads within the first 12 bytes.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    ADD_FAILURE() << path << " is not a WAV file";
    return wav;
  }
  // The RIFF size leaves out the eight bytes of its own tag and size field.
  EXPECT_EQ(u32(4), bytes.size() - 8) << "RIFF size";
  // The first chunk follows the 12 bytes of RIFF, size and WAVE. A chunk needs its 8-byte head to
  // be looked at.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      // Offsets count from the chunk's tag: 8 bytes of head, then format, channels and rate. The
      // byte rate and block size at 16 and 20 are skipped on the way to the bits at 22.
      wav.format = u16(at + 8);
      wav.channels = u16(at + 10);
      wav.rate = u32(at + 12);
      wav.bits = u16(at + 22);
    } else if (id == "data") {
      // The samples must run exactly to the file's end, so nothing may follow the data chunk.
      EXPECT_EQ(at + 8 + size, bytes.size()) << "data size";
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), bytes.data() + at + 8, wav.samples.size() * 2);
    }
    // Chunks start at even offsets, so one of odd size is followed by a pad byte that its size
    // does not count.
    at += 8 + size + (size & 1);
  }
  return wav;
}

// x as the render writes it.
std::int16_t pcm(float x) { return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f); }

// The source range runs from 0 to the block's length, though ClipSource ignores it. Gain, fades,
// stretch and pitch keep their defaults until a test sets them.
LyricBlock block(std::string id, std::int64_t song, double start, double duration) {
  LyricBlock b;
  b.id = std::move(id);
  b.start_in_session_secs = start;
  b.duration_secs = duration;
  b.source = {song, 0.0, duration};
  return b;
}

LyricTrack track(std::vector<LyricBlock> blocks) {
  LyricTrack t;
  t.id = "track:1";
  t.name = "Vox";
  t.blocks = std::move(blocks);
  return t;
}

// The length is given by hand, not worked out from the blocks, so a test can end the session in
// the middle of a clip or before one.
LyricSession session_of(double duration, std::vector<LyricTrack> tracks, std::uint16_t channels = 2) {
  LyricSession s;
  s.id = "01HZX0000000000000000000AB";
  s.title = "Render";
  s.duration_secs = duration;
  s.sample_rate = kRate;
  s.channels = channels;
  s.tracks = std::move(tracks);
  s.metadata = SessionMetadata::create("desktop", std::nullopt);
  return s;
}

// Each test gets a fresh folder, source and log. Within one test asked and diagnostics_ go on
// growing over several renders.
class SessionRender : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  platform::ScopedTempDir dir_;
  ClipSource source_;
  std::ostringstream diagnostics_;
};

TEST_F(SessionRender, AnEmptySessionIsOneFrameOfSilenceAndChannelsZeroIsMono) {
  const auto stereo = render(session_of(0.0, {}), source_, at("empty.wav"), diagnostics_);
  ASSERT_TRUE(stereo) << stereo.error().text();
  EXPECT_EQ(stereo->path, at("empty.wav"));
  EXPECT_EQ(stereo->duration_secs, 0.0);
  EXPECT_EQ(stereo->sample_rate, kRate);
  EXPECT_EQ(stereo->channels, 2);
  EXPECT_EQ(stereo->peak, 0.0f);
  const Wav wav = read_wav(at("empty.wav"));
  EXPECT_EQ(wav.format, 1);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.rate, kRate);
  EXPECT_EQ(wav.channels, 2);
  // Even with no length one frame is written, here one sample for each side, while the reported
  // duration stays 0.
  EXPECT_EQ(wav.samples, (std::vector<std::int16_t>{0, 0}));

  const auto mono = render(session_of(0.5, {}, 0), source_, at("mono.wav"), diagnostics_);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->channels, 1);
  EXPECT_EQ(read_wav(at("mono.wav")).frames(), 22050u);
  // The length rounds up to whole frames.
  ASSERT_TRUE(render(session_of(1.0 / kRate * 10.5, {}, 1), source_, at("short.wav"), diagnostics_));
  EXPECT_EQ(read_wav(at("short.wav")).frames(), 11u);
}

TEST_F(SessionRender, AMonoClipPlaysOnBothSidesAtTheCentreLevel) {
  source_.clips[1] = mono_dc(0.5f, 2 * kRate);
  const auto r = render(session_of(3.0, {track({block("block:a", 1, 0.5, 2.0)})}), source_, at("a.wav"), diagnostics_);
  ASSERT_TRUE(r) << r.error().text();
  const Wav wav = read_wav(at("a.wav"));
  ASSERT_EQ(wav.frames(), 3u * kRate);
  // 0.5 × 0.7071 × 32767 is 11584.88, and pcm cuts the fraction off, so both sides must hold
  // exactly 11584.
  const std::int16_t level = pcm(0.5f * kCentre);
  // The block starts at 0.5 s, which is frame 22050, so 22049 is the last frame before it.
  for (std::size_t i : {0u, 22049u}) EXPECT_EQ(wav.at(i), 0) << i;
  // Past the cleaned edges (a few tens of ms), every sample is the level.
  for (std::size_t i = 22050 + 2000; i < 22050 + 2 * kRate - 2000; i += 97) {
    ASSERT_EQ(wav.at(i, 0), level) << i;
    ASSERT_EQ(wav.at(i, 1), level) << i;
  }
  for (std::size_t i = 22050 + 2 * kRate; i < wav.frames(); i += 101) ASSERT_EQ(wav.at(i), 0) << i;
  // The tolerance is finer than one 16-bit step, about 0.00003, so the peak has to come from the
  // float mix and not from the written samples.
  EXPECT_NEAR(r->peak, 0.5f * kCentre, 1e-6);
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(SessionRender, PanGainAndClipChannelsFollowTheLaw) {
  // A stereo clip: 0.4 on the left, −0.2 on the right.
  DecodedClip stereo{std::vector<float>(2 * kRate, 0.4f), kRate, 2};
  // Clip samples lie channel after channel, not interleaved: the first kRate values are the left
  // side, the rest the right.
  std::fill(stereo.samples.begin() + kRate, stereo.samples.end(), -0.2f);
  source_.clips[2] = stereo;
  LyricTrack left = track({block("block:l", 2, 0.0, 1.0)});
  left.pan = -3.0f;  // clamped to −1
  left.gain = 0.5f;
  const auto r = render(session_of(1.0, {left}), source_, at("pan.wav"), diagnostics_);
  ASSERT_TRUE(r) << r.error().text();
  const Wav wav = read_wav(at("pan.wav"));
  // L = 1.5, R = 0.5, k = 1 ÷ √2.5.
  const float k = 1.0f / std::sqrt(1.5f * 1.5f + 0.5f * 0.5f);
  // About 0.4 × 0.5 × 0.9487 = 0.19. One step of slack is allowed because multiplying in another
  // order may round differently.
  EXPECT_NEAR(wav.at(kRate / 2, 0), pcm(0.4f * k * 0.5f * 1.5f), 1);
  EXPECT_NEAR(wav.at(kRate / 2, 1), pcm(-0.2f * k * 0.5f * 0.5f), 1);
  EXPECT_NEAR(k * 1.5f, 0.9487f, 1e-4);

  // In a mono session a stereo clip feeds only its first channel; in four
  // channels the first clip channel feeds the two beyond the clip's.
  ASSERT_TRUE(render(session_of(1.0, {track({block("block:l", 2, 0.0, 1.0)})}, 1), source_, at("m.wav"), diagnostics_));
  // The one channel keeps the centre coefficient, so mono comes out at 0.4 × 0.7071 and not at the
  // clip's full 0.4.
  EXPECT_EQ(read_wav(at("m.wav")).at(kRate / 2), pcm(0.4f * kCentre));
  ASSERT_TRUE(render(session_of(1.0, {track({block("block:l", 2, 0.0, 1.0)})}, 4), source_, at("q.wav"), diagnostics_));
  const Wav quad = read_wav(at("q.wav"));
  EXPECT_EQ(quad.channels, 4);
  EXPECT_EQ(quad.at(kRate / 2, 0), pcm(0.4f * kCentre));
  EXPECT_EQ(quad.at(kRate / 2, 1), pcm(-0.2f * kCentre));
  EXPECT_EQ(quad.at(kRate / 2, 2), pcm(0.4f * kCentre));
  EXPECT_EQ(quad.at(kRate / 2, 3), pcm(0.4f * kCentre));
}

TEST_F(SessionRender, FadesScaleTheClipLinearly) {
  source_.clips[1] = mono_dc(0.8f, 2 * kRate);
  LyricBlock b = block("block:f", 1, 0.0, 2.0);
  b.fade_in_secs = 0.5;
  b.fade_out_secs = 0.5;
  b.gain = 0.5f;
  ASSERT_TRUE(render(session_of(2.0, {track({b})}), source_, at("f.wav"), diagnostics_));
  const Wav wav = read_wav(at("f.wav"));
  const float level = 0.8f * 0.5f;
  const std::size_t o = 2 * kRate;  // the clip's length O
  // Half a second is 22050 frames, and frame l is scaled by l ÷ 22050, so 11025 plays at half
  // level. The points stay clear of the first and last frames, where the cleaned edges would add
  // to the fade.
  for (std::size_t l : {2000u, 5000u, 11025u, 22049u}) {
    EXPECT_NEAR(wav.at(l), pcm(level * (static_cast<float>(l) / 22050.0f) * kCentre), 1) << l;
  }
  EXPECT_EQ(wav.at(22050), pcm(level * kCentre));
  // The fade-out factor is (O − l) ÷ 22050, so it is still exactly 1 at this frame and falls from
  // the next one on.
  EXPECT_EQ(wav.at(o - 22050), pcm(level * kCentre));
  for (std::size_t l : {o - 22049, o - 11025, o - 3000}) {
    EXPECT_NEAR(wav.at(l), pcm(level * (static_cast<float>(o - l) / 22050.0f) * kCentre), 1) << l;
  }
}

TEST_F(SessionRender, ClipsAtAnotherRateAreResampledToTheirLengthInTime) {
  // A ramp from 0 to 0.5 over one second at 48 kHz: linear interpolation
  // keeps it a ramp, 44100 samples long (trunc(0.91875 × 48000)).
  DecodedClip ramp{std::vector<float>(48000), 48000, 1};
  // Output sample k reads the source at k × 48000 ÷ 44100, so the ramp's value there is 0.5 × k ÷
  // 44100.
  for (std::size_t i = 0; i < 48000; ++i) ramp.samples[i] = 0.5f * static_cast<float>(i) / 48000.0f;
  source_.clips[3] = ramp;
  LyricBlock b = block("block:r", 3, 0.0, 1.0);
  b.fade_out_secs = 0.25;  // (O − l) ÷ Rout shows O
  ASSERT_TRUE(render(session_of(1.5, {track({b})}), source_, at("r.wav"), diagnostics_));
  const Wav wav = read_wav(at("r.wav"));
  for (std::size_t k : {5000u, 20000u, 30000u}) {
    EXPECT_NEAR(wav.at(k), pcm(0.5f * static_cast<float>(k) / 44100.0f * kCentre), 1) << k;
  }
  const std::size_t o = 44100;
  const std::size_t l = o - 5000;
  // The fade-out lasts 11025 output frames, so 5000 before the end its factor is 0.4535. A wrong
  // output length would shift this factor and miss the value.
  EXPECT_NEAR(wav.at(l), pcm(0.5f * static_cast<float>(l) / 44100.0f * (5000.0f / 11025.0f) * kCentre), 1);
  for (std::size_t i = o; i < wav.frames(); i += 53) ASSERT_EQ(wav.at(i), 0) << i;
}

TEST_F(SessionRender, ClipsAreCutAtTheEndAndAMixAboveOneIsClamped) {
  source_.clips[1] = mono_dc(0.9f, 4 * kRate);
  source_.clips[2] = mono_dc(-0.9f, kRate);
  LyricTrack loud =
      track({block("block:1", 1, 0.25, 1.0), block("block:2", 1, 0.5, 1.0), block("block:late", 1, 1.0, 1.0)});
  // A block at the very end adds nothing; one past it is decoded all the same.
  LyricTrack negative = track({block("block:n", 2, 0.0, 1.0), block("block:past", 2, 5.0, 1.0)});
  negative.gain = 2.0f;
  const auto r = render(session_of(1.0, {loud, negative}), source_, at("c.wav"), diagnostics_);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->peak, 1.0f);
  // Blocks are decoded track by track in list order, including the two that start at or after the
  // end.
  EXPECT_EQ(source_.asked, (std::vector<std::int64_t>{1, 1, 1, 2, 2}));
  const Wav wav = read_wav(at("c.wav"));
  ASSERT_EQ(wav.frames(), kRate);
  // Only the negative clip plays this early, since the first loud block starts at frame 11025. Its
  // −1.27 is clamped to −1.
  EXPECT_EQ(wav.at(2000), -32767);  // −0.9 × 2 × 0.707 alone
  // All three clips overlap here and cancel to about 0, so clamping has to wait for the finished
  // sum. Cutting the negative clip to −1 on its own would leave about 0.27.
  EXPECT_EQ(wav.at(kRate / 2 + 3000), pcm((0.9f + 0.9f) * kCentre - 0.9f * 2.0f * kCentre));
  // The negative clip is one second long and ends on this frame, where its cleaned edge has faded
  // it out. The two loud ones run on past the end and still sum to 1.27, written as 32767.
  EXPECT_EQ(wav.at(kRate - 1), pcm((0.9f + 0.9f) * kCentre));  // cut at F, not faded
  // Scaling by 32767 is symmetric, so −32768 never appears.
  for (const auto s : wav.samples) ASSERT_GE(s, -32767);
}

TEST_F(SessionRender, ALongerRenderStartsWithTheSameFrames) {
  // A clip far longer than the render (here a day of a 10 Hz source, 4.4
  // billion samples at the session rate) is built only as far as the render
  // reaches, and that changes nothing the render shows.
  DecodedClip slow{std::vector<float>(1000000), 10, 1};
  for (std::size_t i = 0; i < slow.samples.size(); ++i)
    slow.samples[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  source_.clips[4] = slow;
  source_.clips[1] = mono_dc(0.25f, 3 * kRate);
  // The DC block starts at 1.9 s and runs past the short render's end, so that end falls inside
  // both clips.
  const LyricTrack t = track({block("block:slow", 4, 0.0, 600.0), block("block:dc", 1, 1.9, 3.0)});
  ASSERT_TRUE(render(session_of(2.0, {t}), source_, at("short.wav"), diagnostics_));
  ASSERT_TRUE(render(session_of(5.0, {t}), source_, at("long.wav"), diagnostics_));
  const Wav shorter = read_wav(at("short.wav"));
  const Wav longer = read_wav(at("long.wav"));
  ASSERT_EQ(shorter.frames(), 2u * kRate);
  ASSERT_EQ(longer.frames(), 5u * kRate);
  // Exact equality over all two seconds: an edge cleaned or faded at the cut, instead of at the
  // clip's own end, would show in the last frames.
  EXPECT_TRUE(std::equal(shorter.samples.begin(), shorter.samples.end(), longer.samples.begin()));
}

TEST_F(SessionRender, BlocksThatCannotPlayAreNeverDecoded) {
  LyricTrack muted = track({block("block:m", 9, 0.0, 1.0)});
  muted.mute = true;
  // Song 9 is not in the source, so decoding any of these blocks would fail the render.
  LyricTrack silent = track({block("block:z", 9, 0.0, 0.0), block("block:neg", 9, 0.0, -1.0)});
  silent.solo = true;  // not read
  ASSERT_TRUE(render(session_of(1.0, {muted, silent}), source_, at("s.wav"), diagnostics_));
  EXPECT_TRUE(source_.asked.empty());

  // The first failing block ends the render before anything is written.
  std::ofstream(at("old.wav")) << "last week's render";
  source_.clips[1] = mono_dc(0.5f, kRate);
  const LyricTrack failing =
      track({block("block:ok", 1, 0.0, 1.0), block("block:bad", 9, 0.0, 1.0), block("block:later", 1, 0.0, 1.0)});
  const auto r = render(session_of(1.0, {failing}), source_, at("old.wav"), diagnostics_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "library lookup failed: song_id 9 not in library");
  // Block block:later is never asked for, as the loop stops at the first error.
  EXPECT_EQ(source_.asked, (std::vector<std::int64_t>{1, 9}));
  std::ifstream in(at("old.wav"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "last week's render");
}

TEST_F(SessionRender, LimitsAreRefusedBeforeAnythingIsDecodedOrAllocated) {
  source_.clips[1] = mono_dc(0.5f, kRate);
  const LyricTrack t = track({block("block:a", 1, 0.0, 1.0)});
  // The memory figures come to 24 bytes per stereo frame, rounded up to whole MiB: 1865 s × 48000
  // × 24 is 2148480000 bytes, or 2048.95 MiB, reported as 2049. At 16 bits the 2790 s case is
  // 4285440000 bytes, just within the 32-bit sizes of a WAV file, so it reaches the memory check.
  // The 8-channel case goes far beyond them and is refused earlier.
  const struct {
    std::uint32_t rate;
    std::uint16_t channels;
    double duration;
    std::string text;
  } cases[] = {
      {0, 2, 1.0, "invalid session: sample rate 0 Hz is outside 8000 to 384000 Hz"},
      {7999, 2, 1.0, "invalid session: sample rate 7999 Hz is outside 8000 to 384000 Hz"},
      {384001, 2, 1.0, "invalid session: sample rate 384001 Hz is outside 8000 to 384000 Hz"},
      {44100, 9, 1.0, "invalid session: 9 channels are more than 8"},
      {44100, 65535, 1.0, "invalid session: 65535 channels are more than 8"},
      {44100, 2, 3600.5, "invalid session: duration_secs 3600.5 is longer than the longest render, 3600 s"},
      {44100, 2, INFINITY, "invalid session: duration_secs inf is longer than the longest render, 3600 s"},
      {384000, 8, 3600.0, "invalid session: 8 channels of 1382400000 frames are more than a 16-bit WAV file holds"},
      // Files that a WAV holds, but whose render would take more memory
      // than the limit allows: 46.5 minutes at the highest rate (24 GB),
      // and just past the limit at a common rate.
      {384000, 2, 2790.0,
       "invalid session: 2 channels of 1071360000 frames need 24522 MiB to render, more than the limit of 2048 MiB"},
      {48000, 2, 1865.0,
       "invalid session: 2 channels of 89520000 frames need 2049 MiB to render, more than the limit of 2048 MiB"},
  };
  for (const auto& c : cases) {
    LyricSession s = session_of(c.duration, {t}, c.channels);
    s.sample_rate = c.rate;
    const auto r = render(s, source_, at("limit.wav"), diagnostics_);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), SessionErrorKind::InvalidSession);
    EXPECT_EQ(r.error().text(), c.text);
  }
  // The session holds a playable block, so an empty list shows that each refusal came before
  // decoding.
  EXPECT_TRUE(source_.asked.empty());
  EXPECT_FALSE(fs::exists(at("limit.wav")));
  // The edges themselves render.
  for (const std::uint32_t rate : {8000u, 384000u}) {
    // Eight channels is the highest count allowed, so both ends of the rate range are tried
    // together with it, on a length of only 80 and 3840 frames.
    LyricSession s = session_of(0.01, {}, 8);
    s.sample_rate = rate;
    ASSERT_TRUE(render(s, source_, at("edge.wav"), diagnostics_)) << rate;
    EXPECT_EQ(read_wav(at("edge.wav")).rate, rate);
  }
}

TEST_F(SessionRender, IgnoredStretchAndPitchAreReportedOncePerBlock) {
  source_.clips[1] = mono_dc(0.2f, kRate);
  LyricBlock stretched = block("block:s", 1, 0.0, 1.0);
  stretched.time_stretch = 1.5f;
  // The line break in the id has to come out escaped in the log, so that one block stays one line.
  LyricBlock shifted = block("block:p\n", 1, 0.0, 1.0);
  shifted.pitch_shift_semitones = 2.0f;
  LyricBlock plain = block("block:plain", 1, 0.0, 1.0);
  ASSERT_TRUE(
      render(session_of(1.0, {track({stretched, plain}), track({shifted})}), source_, at("d.wav"), diagnostics_));
  // Reports follow the order of tracks and blocks, and the plain block adds none. Both values are
  // printed even when only one differs from its default.
  EXPECT_EQ(diagnostics_.str(),
            "[render] block block:s requests time_stretch=1.5 pitch_shift=0 but v0.2.0 ignores both\n"
            "[render] block block:p\\n requests time_stretch=1 pitch_shift=2 but v0.2.0 ignores both\n");
  // Both sound as the plain block does.
  const Wav wav = read_wav(at("d.wav"));
  // Three equal clips add up to 0.6 before the centre coefficient, about 0.42 in all.
  EXPECT_NEAR(wav.at(kRate / 2), pcm(3 * 0.2f * kCentre), 1);
}

TEST_F(SessionRender, TheFileIsWrittenBesideAndRenamedIntoAFolderMadeForIt) {
  source_.clips[1] = mono_dc(0.5f, kRate);
  const LyricSession s = session_of(1.0, {track({block("block:a", 1, 0.0, 1.0)})});
  // Neither folder exists yet, so the render has to make both levels.
  const fs::path nested = at("renders") / "today" / "mix.wav";
  ASSERT_TRUE(render(s, source_, nested, diagnostics_));
  EXPECT_EQ(read_wav(nested).frames(), kRate);

  // A link at the output is replaced, not followed.
  std::ofstream(at("keep.txt")) << "keep";
  // The target is relative and resolves beside the link, so a render writing through it would
  // overwrite keep.txt.
  fs::create_symlink("keep.txt", at("link.wav"));
  ASSERT_TRUE(render(s, source_, at("link.wav"), diagnostics_));
  EXPECT_FALSE(fs::is_symlink(at("link.wav")));
  EXPECT_EQ(read_wav(at("link.wav")).frames(), kRate);
  std::ifstream keep(at("keep.txt"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(keep)), std::istreambuf_iterator<char>()), "keep");

  // A write cut short by the system (a full disk) leaves the old file whole
  // and nothing beside it.
  const std::string old = [&] {
    // Taken before the failing render, so the bytes can be compared afterwards.
    std::ifstream in(nested, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  {
    // Two seconds of stereo need over 350000 bytes, so the write must fail partway. The block
    // keeps the limit object alive for this one render.
    testsupport::FileSizeLimit limit(4096);
    const auto r = render(session_of(2.0, s.tracks), source_, nested, diagnostics_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), SessionErrorKind::AudioEncode);
    // rfind from position 0 tests the start only; what follows is the system's own text.
    EXPECT_EQ(r.error().text().rfind("audio encode error: WAV: write failed: ", 0), 0u) << r.error().text();
  }
  std::ifstream in(nested, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(nested.parent_path())) beside.push_back(e.path().filename().string());
  // The unfinished file stood in this same folder, so it must have been removed after the failure.
  EXPECT_EQ(beside, std::vector<std::string>{"mix.wav"});

  // A folder that cannot be made is an io error.
  std::ofstream(at("plain")) << "x";
  // "plain" is a file, so no folder can be made below it; the system reports this as error 20.
  const auto blocked = render(s, source_, at("plain") / "sub" / "mix.wav", diagnostics_);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), SessionErrorKind::Io);
  EXPECT_EQ(blocked.error().text(), "io error: Not a directory (os error 20)");
}

}  // namespace
}  // namespace session::render
