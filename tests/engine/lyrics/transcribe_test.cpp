// The transcription through the real speech-recognition library, on tiny
// generated models: they load, run and release like real ones, but
// recognise nothing, so these tests pin the plumbing (model search, errors,
// passes, tokens into words, the vocal gate), not recognition quality.
#include "engine/lyrics/transcribe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>

#include "platform/dirs.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"
#include "tests/support/whisper_model.h"

namespace engine::vocals {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotFound = "Whisper model not found. Download via Settings → Transcription Quality.";

using testsupport::ScopedEnv;

// Runs the test in a folder tree of its own: the working folder is
// <root>/a/b/c (so that "models", "../models" and "../../models" are all
// ours), the data dir is <root>/data and HOME is <root>/home.  The speech
// library gets one thread, so that tests running side by side do not
// starve its spinning workers.
class Transcription : public testing::Test {
 protected:
  Transcription()
      : work_(root_.path() / "a" / "b" / "c"),
        data_("XDG_DATA_HOME", (root_.path() / "data").string()),
        home_("HOME", (root_.path() / "home").string()),
        threads_("CORVANE_MAX_THREADS", "1") {
    fs::create_directories(work_);
    old_cwd_ = fs::current_path();
    fs::current_path(work_);
  }
  ~Transcription() override { fs::current_path(old_cwd_); }

  fs::path root() const { return root_.path(); }
  fs::path app_models() const { return root_.path() / "data" / "com.corvane.app" / "models"; }

  static void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

 private:
  platform::ScopedTempDir root_;
  fs::path work_;
  fs::path old_cwd_;
  ScopedEnv data_;
  ScopedEnv home_;
  ScopedEnv threads_;
};

// A sung-band tone between start and end (seconds), silence elsewhere.
AudioData tone_between(double seconds, double start, double end, std::uint32_t rate = 44100) {
  return testsupport::to_audio(
      testsupport::sampled(
          seconds, rate,
          [&](double t) { return t >= start && t < end ? 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * t) : 0.0; }),
      rate);
}

TEST_F(Transcription, ModelSearchOrder) {
  EXPECT_EQ(find_speech_model(std::nullopt), std::nullopt);

  touch(app_models() / "ggml-tiny.en.bin");
  EXPECT_EQ(find_speech_model(std::nullopt), app_models() / "ggml-tiny.en.bin") << "the data dir's models folder";
  touch(app_models() / "ggml-small.en.bin");
  EXPECT_EQ(find_speech_model(std::nullopt), app_models() / "ggml-small.en.bin") << "larger models first";

  touch(root() / "a" / "models" / "ggml-medium.en.bin");
  EXPECT_EQ(find_speech_model(std::nullopt), fs::path("../../models/ggml-medium.en.bin"));
  touch(root() / "a" / "b" / "c" / "models" / "ggml-base.en.bin");
  EXPECT_EQ(find_speech_model(std::nullopt), fs::path("models/ggml-base.en.bin"))
      << "the working folder's models before any larger model further out";
  touch(root() / "a" / "b" / "c" / "models" / "ggml-large.bin");
  EXPECT_EQ(find_speech_model(std::nullopt), fs::path("models/ggml-base.en.bin")) << "only the four names count";

  const fs::path given = root() / "mine.bin";
  EXPECT_EQ(find_speech_model(given), fs::path("models/ggml-base.en.bin")) << "a given path that does not exist";
  touch(given);
  EXPECT_EQ(find_speech_model(given), given);
}

TEST_F(Transcription, NoModelAnywhere) {
  // A macOS-style folder under HOME is not looked at on this platform.
  touch(root() / "home" / "Library" / "Application Support" / "com.corvane.app" / "models" / "ggml-tiny.en.bin");
  const auto r = extract_lyrics_with_model(tone_between(1.0, 0.0, 1.0), std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), LyricsError::Kind::ModelNotFound);
  EXPECT_EQ(r.error().text(), kNotFound);
}

TEST_F(Transcription, AFileThatIsNoModelFailsToLoad) {
  const fs::path model = root() / "ggml-tiny.en.bin";
  std::ofstream(model) << "not a model at all";
  const auto r = extract_lyrics_with_model(tone_between(1.0, 0.0, 1.0), model);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), LyricsError::Kind::ModelLoad);
  EXPECT_EQ(r.error().text(), "Failed to load Whisper model: " + model.string());
}

TEST_F(Transcription, ARandomModelRunsBothPassesAndFindsNoWords) {
  // The folder names once chose the alignment-head preset of a larger model,
  // which crashed the library when the state was made.
  const fs::path model = root() / "database" / "medium" / "ggml-tiny.en.bin";
  testsupport::write_tiny_whisper_model(model, testsupport::ModelWeights::Random);
  const auto r = extract_lyrics_with_model(tone_between(1.0, 0.0, 1.0), model);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_TRUE(r->words.empty());
  EXPECT_FALSE(r->has_vocals);
  EXPECT_EQ(r->language, "en");
}

TEST_F(Transcription, SteeredModelWordsGoThroughTheSpanFilter) {
  // The model hears " hello" from the start of the audio on, at about
  // 0.13 s a word; only the second half of the audio is sung.
  const fs::path model = root() / "ggml-tiny.en.bin";
  testsupport::write_tiny_whisper_model(model, testsupport::ModelWeights::SteeredHello);
  const auto r = extract_lyrics_with_model(tone_between(3.0, 1.5, 3.0, 22050), model);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_FALSE(r->words.empty());
  EXPECT_TRUE(r->has_vocals);
  double last_start = 0.0;
  for (const TimestampedWord& w : r->words) {
    EXPECT_EQ(w.word, "hello");
    EXPECT_EQ(w.text, "hello");
    EXPECT_GT(w.probability, 0.99);
    EXPECT_GE(w.start, 1.5 - 0.05) << "a word before the sung half was kept";
    EXPECT_LE(w.start, 3.0);
    EXPECT_GE(w.start, last_start);
    last_start = w.start;
  }
}

TEST_F(Transcription, FromAFileTheVocalStemIsTranscribedWhenOneIsMade) {
  const fs::path model = root() / "ggml-tiny.en.bin";
  testsupport::write_tiny_whisper_model(model, testsupport::ModelWeights::Random);
  const fs::path song = root() / "song.wav";
  const fs::path vocals = root() / "vocals.wav";
  const auto tone = tone_between(1.0, 0.0, 1.0);
  testsupport::write_float_wav(song, {tone.left, tone.right, tone.sample_rate});
  testsupport::write_float_wav(vocals, {tone.left, tone.right, tone.sample_rate});

  fs::path asked;
  const VocalSeparator separator = [&](const fs::path& input) -> std::optional<fs::path> {
    asked = input;
    return vocals;
  };
  const auto r = extract_lyrics_from_path(song, model, true, separator);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(asked, song);
  EXPECT_TRUE(r->vocals_used);
  EXPECT_EQ(r->vocals_path, vocals);
  EXPECT_TRUE(r->lyrics.words.empty());
  EXPECT_TRUE(r->lyrics.has_vocals) << "a vocal stem counts as sung even without words";
}

// The model is looked for before anything else; a file that is no model is
// found, and fails only once the song is decoded.
TEST_F(Transcription, FromAFileNoModelThenDecodeFailures) {
  const fs::path model = root() / "ggml-tiny.en.bin";
  const fs::path no_model = root() / "no-model.bin";
  std::ofstream(model) << "not a model";
  const fs::path song = root() / "song.wav";
  const fs::path not_audio = root() / "not-audio.wav";
  std::ofstream(not_audio) << "text";
  const auto tone = tone_between(0.5, 0.0, 0.5);
  testsupport::write_float_wav(song, {tone.left, tone.right, tone.sample_rate});
  const VocalSeparator yields_nothing = [](const fs::path&) { return std::nullopt; };
  const VocalSeparator yields_garbage = [&](const fs::path&) { return not_audio; };
  const VocalSeparator never_asked = [](const fs::path&) -> std::optional<fs::path> {
    ADD_FAILURE() << "separator asked";
    return std::nullopt;
  };
  const auto missing = root() / "missing.mp3";

  struct Case {
    const char* name;
    fs::path input;
    fs::path model;
    bool stem;
    VocalSeparator separator;
    std::string text_start;
  };
  const Case cases[] = {
      {"no model: nothing is separated or decoded", missing, no_model, true, never_asked, kNotFound},
      {"a missing song", missing, model, false, nullptr, "decode: failed to open file: "},
      {"a separator that yields nothing: the song itself", not_audio, model, true, yields_nothing,
       "decode: unsupported format or no audio tracks found"},
      {"the stem is what is decoded", song, model, true, yields_garbage,
       "decode: unsupported format or no audio tracks found"},
      {"without the stem flag the separator is not asked", song, model, false, never_asked,
       "Failed to load Whisper model: " + model.string()},
  };
  for (const Case& c : cases) {
    const auto r = extract_lyrics_from_path(c.input, c.model, c.stem, c.separator);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().text().rfind(c.text_start, 0), 0u) << c.name << ": " << r.error().text();
  }
}

}  // namespace
}  // namespace engine::vocals
