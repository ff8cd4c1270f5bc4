// The lyric transcription command with tiny generated speech models: the
// model search and its lines, analyze_lyrics from a slot into the library
// (read back through get_song_lyrics), a failed store that still answers,
// the refusals, and the lyric job's stem path with a stand-in separator.
// The models recognise nothing: the steered one hears " hello" again and
// again, the random one nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "desktop/commands/jobs.h"
#include "desktop/commands/model_search.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/library_db.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"
#include "tests/support/stem_separator.h"
#include "tests/support/whisper_model.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using testsupport::ScopedEnv;

constexpr const char* kNotFound = "Whisper model not found. Download via Settings → Transcription Quality.";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// seconds of audio, a sung-band tone from start to end and silence around it.
engine::AudioData tone_between(double seconds, double start, double end, std::uint32_t rate) {
  return testsupport::to_audio(
      testsupport::sampled(
          seconds, rate,
          [&](double t) { return t >= start && t < end ? 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * t) : 0.0; }),
      rate);
}

// The analysis of audio, as read from source (none: made in memory).
desktop::commands::SharedAnalysis analysis_of(engine::AudioData audio, std::optional<fs::path> source = std::nullopt) {
  engine::SongAnalysis a;
  a.audio = std::make_shared<const engine::AudioData>(std::move(audio));
  a.source_path = std::move(source);
  return std::make_shared<const engine::SongAnalysis>(std::move(a));
}

// Runs in a folder tree of its own: the working folder is <root>/a/b/c (so
// "models", "../models" and "../../models" are ours), the data dir
// <root>/data, HOME <root>/home; the speech library gets one thread.
class Lyrics : public ::testing::Test {
 protected:
  Lyrics() : work_(root_.path() / "a" / "b" / "c") {
    fs::create_directories(work_);
    old_cwd_ = fs::current_path();
    fs::current_path(work_);
  }
  ~Lyrics() override { fs::current_path(old_cwd_); }

  fs::path root() const { return root_.path(); }
  fs::path app_models() const { return root() / "data" / "com.corvane.app" / "models"; }
  static void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  // The model search's answer and what it wrote to standard error.
  std::pair<std::optional<fs::path>, std::vector<std::string>> search() const {
    testing::internal::CaptureStderr();
    auto found = desktop::commands::find_whisper_model();
    return {found, lines_of(testing::internal::GetCapturedStderr())};
  }

 private:
  platform::ScopedTempDir root_;
  fs::path work_;
  fs::path old_cwd_;
  ScopedEnv data_{"XDG_DATA_HOME", (root_.path() / "data").string()};
  ScopedEnv home_{"HOME", (root_.path() / "home").string()};
  ScopedEnv threads_{"CORVANE_MAX_THREADS", "1"};
};

TEST_F(Lyrics, TheModelSearchPrefersTheLargestModelOfTheApplicationFolder) {
  const std::vector<std::string> all_checked = {
      "[Corvane] Checking whisper model at: models/ggml-tiny.en.bin",
      "[Corvane] Checking whisper model at: ../models/ggml-tiny.en.bin",
      "[Corvane] Checking whisper model at: ../../models/ggml-tiny.en.bin",
      "[Corvane] Checking whisper model at: " + (app_models() / "ggml-tiny.en.bin").string()};
  // The macOS folder under HOME is the data dir here, so this one is not seen.
  touch(root() / "home" / "Library" / "Application Support" / "com.corvane.app" / "models" / "ggml-tiny.en.bin");
  EXPECT_EQ(search(), std::make_pair(std::optional<fs::path>(), all_checked));

  touch(root() / "a" / "models" / "ggml-tiny.en.bin");
  EXPECT_EQ(search(), std::make_pair(
                          std::optional<fs::path>("../../models/ggml-tiny.en.bin"),
                          std::vector<std::string>{all_checked[0], all_checked[1], all_checked[2],
                                                   "[Corvane] Found whisper model at: ../../models/ggml-tiny.en.bin"}));

  touch(app_models() / "ggml-small.en.bin");
  touch(app_models() / "ggml-tiny.en.bin");
  const fs::path small = app_models() / "ggml-small.en.bin";
  EXPECT_EQ(search(), std::make_pair(std::optional<fs::path>(small),
                                     std::vector<std::string>{"[Corvane] Found whisper model (ggml-small.en.bin) at: " +
                                                              small.string()}));
  touch(app_models() / "ggml-medium.en.bin");
  EXPECT_EQ(search().first, app_models() / "ggml-medium.en.bin");

  // Without a data dir only the three nearby places are looked at.
  ScopedEnv no_data("XDG_DATA_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  fs::remove(root() / "a" / "models" / "ggml-tiny.en.bin");
  EXPECT_EQ(search(), std::make_pair(std::optional<fs::path>(),
                                     std::vector<std::string>{all_checked[0], all_checked[1], all_checked[2]}));
}

TEST_F(Lyrics, TranscribedWordsAreStoredAndReadBackAndAFailedStoreStillAnswers) {
  testsupport::write_tiny_whisper_model(app_models() / "ggml-tiny.en.bin", testsupport::ModelWeights::SteeredHello);
  testsupport::LibraryDb db;
  const auto id = db.add("/music/hello.wav");
  CommandHost host(db.library());
  desktop::commands::store_analysis(host.state().slot_b, analysis_of(tone_between(3.0, 1.5, 3.0, 22050)));

  const Answer info = call(host, "analyze_lyrics", Json{{"slot", "b"}, {"songId", id}}.dump());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(commandtest::keys_of(*info),
            (std::vector<std::string>{"has_vocals", "word_count", "language", "vocal_segments", "total_vocal_secs",
                                      "demucs_used"}));
  EXPECT_TRUE((*info)["has_vocals"].get<bool>());
  EXPECT_EQ((*info)["language"], "en");
  EXPECT_FALSE((*info)["demucs_used"].get<bool>());
  // The tone is sung from 1.5 s to the end.
  EXPECT_EQ((*info)["vocal_segments"], Json::parse(R"([{"start_secs":1.5,"end_secs":3.0,"energy":1.0}])"));
  EXPECT_EQ((*info)["total_vocal_secs"], 1.5);
  const auto count = (*info)["word_count"].get<std::size_t>();
  ASSERT_GT(count, 0u);

  // The stuck model times many of its words at one start, and the library
  // keeps one word per start; no start was snapped past its word's end.
  const Answer words = call(host, "get_song_lyrics", Json{{"songId", id}}.dump());
  ASSERT_TRUE(words) << words.error();
  ASSERT_FALSE(words->empty());
  EXPECT_LE(words->size(), count);
  double last = 0.0;
  for (const Json& w : *words) {
    EXPECT_EQ(w["word"], "hello");
    EXPECT_GE(w["start_secs"].get<double>(), 1.45);
    EXPECT_GE(w["start_secs"].get<double>(), last);
    EXPECT_LE(w["start_secs"].get<double>(), w["end_secs"].get<double>()) << w.dump();
    EXPECT_GT(w["confidence"].get<double>(), 0.99);
    last = w["start_secs"].get<double>();
  }

  // A song id the library does not hold: the words cannot be stored, which
  // one line says, and the answer is as before.
  testing::internal::CaptureStderr();
  const Answer again = call(host, "analyze_lyrics", Json{{"slot", "b"}, {"songId", id + 1}}.dump());
  const std::vector<std::string> log = lines_of(testing::internal::GetCapturedStderr());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *info);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("[Corvane] Found whisper model (ggml-tiny.en.bin) at: ")) << log[0];
  EXPECT_TRUE(log[1].starts_with("[Corvane] Lyrics of song " + std::to_string(id + 1) +
                                 " not stored: Insert lyrics error: FOREIGN KEY"))
      << log[1];
  EXPECT_EQ(call(host, "get_song_lyrics", Json{{"songId", id}}.dump()), words);
}

TEST_F(Lyrics, WithoutWordsOrWithoutASongIdNothingIsStored) {
  testsupport::write_tiny_whisper_model(app_models() / "ggml-tiny.en.bin", testsupport::ModelWeights::Random);
  testsupport::LibraryDb db;
  const auto id = db.add("/music/quiet.wav");
  ASSERT_TRUE(db.library().store_lyrics(id, testsupport::words_at_seconds({"kept"})));
  CommandHost host(db.library());
  desktop::commands::store_analysis(host.state().slot_a, analysis_of(tone_between(1.0, 2.0, 2.0, 16000)));
  const Answer info = call(host, "analyze_lyrics", Json{{"slot", "a"}, {"songId", id}}.dump());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(shown(info), R"({"has_vocals":false,"word_count":0,"language":"en","vocal_segments":[],)"
                         R"("total_vocal_secs":0.0,"demucs_used":false})");
  EXPECT_EQ(shown(call(host, "get_song_lyrics", Json{{"songId", id}}.dump())),
            R"([{"word":"kept","start_secs":1.0,"end_secs":1.5,"confidence":0.9}])");
}

TEST_F(Lyrics, Refusals) {
  CommandHost host(std::nullopt);
  desktop::commands::store_analysis(host.state().slot_inspect, analysis_of(tone_between(1.0, 0.0, 1.0, 16000)));
  desktop::commands::store_analysis(host.state().slot_a, analysis_of(tone_between(1.0, 0.0, 1.0, 16000)));
  const struct {
    std::string args;
    std::string answer;
  } cases[] = {
      {R"({"slot": "inspect"})", "err: Invalid slot, use 'a' or 'b'"},
      {R"({"slot": "A"})", "err: Invalid slot, use 'a' or 'b'"},
      {R"({"slot": "b"})", "err: Song not analyzed yet"},
      {R"({"slot": "a", "songId": 1.5})",
       "err: invalid args `songId` for command `analyze_lyrics`: invalid type: floating point `1.5`, expected i64"},
      // No model anywhere: the transcription's own text.
      {R"({"slot": "a", "songId": null})", std::string("err: ") + kNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(call(host, "analyze_lyrics", c.args)), c.answer) << c.args;
}

// With the separator installed the command transcribes the song's vocal
// stem, which the separator writes into the stem cache, and says so.
TEST_F(Lyrics, AnInstalledSeparatorsVocalStemIsTranscribed) {
  testsupport::write_tiny_whisper_model(app_models() / "ggml-tiny.en.bin", testsupport::ModelWeights::SteeredHello);
  const auto tone = tone_between(3.0, 1.5, 3.0, 22050);
  const fs::path song = root() / "song.wav";
  testsupport::write_float_wav(song, {tone.left, tone.right, tone.sample_rate});
  fs::create_directories(root() / "stems" / "song");
  testsupport::write_float_wav(root() / "stems" / "song" / "vocals.wav", {tone.left, tone.right, tone.sample_rate});
  testsupport::write_float_wav(root() / "stems" / "song" / "no_vocals.wav", {tone.left, tone.right, tone.sample_rate});
  const fs::path log = root() / "separator.log";
  ScopedEnv bin("CORVANE_DEMUCS_BIN", testsupport::write_stand_in_separator(root()).string());
  ScopedEnv cache("XDG_CACHE_HOME", (root() / "cache").string());
  ScopedEnv stems("STAND_IN_STEMS", (root() / "stems").string());
  ScopedEnv logged("STAND_IN_LOG", log.string());

  CommandHost host(std::nullopt);
  desktop::commands::store_analysis(host.state().slot_a, analysis_of(tone, song));
  testing::internal::CaptureStderr();
  const Answer info = call(host, "analyze_lyrics", Json{{"slot", "a"}}.dump());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(info) << info.error();
  EXPECT_TRUE((*info)["demucs_used"].get<bool>());
  EXPECT_TRUE((*info)["has_vocals"].get<bool>());
  const auto lines = testsupport::read_lines(log);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "arg --two-stems=vocals"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "done"), lines.end());
}

// Without a speech model the answer comes at once: the separator is not
// run first, and nothing says its path failed.
TEST_F(Lyrics, WithoutAModelTheSeparatorIsNotRun) {
  const auto tone = tone_between(3.0, 1.5, 3.0, 22050);
  const fs::path song = root() / "song.wav";
  testsupport::write_float_wav(song, {tone.left, tone.right, tone.sample_rate});
  const fs::path log = root() / "separator.log";
  ScopedEnv bin("CORVANE_DEMUCS_BIN", testsupport::write_stand_in_separator(root()).string());
  ScopedEnv cache("XDG_CACHE_HOME", (root() / "cache").string());
  ScopedEnv logged("STAND_IN_LOG", log.string());

  CommandHost host(std::nullopt);
  desktop::commands::store_analysis(host.state().slot_a, analysis_of(tone, song));
  testing::internal::CaptureStderr();
  const Answer info = call(host, "analyze_lyrics", Json{{"slot", "a"}}.dump());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown(info), std::string("err: ") + kNotFound);
  EXPECT_EQ(err.find("Demucs path failed"), std::string::npos) << err;
  for (const std::string& line : testsupport::read_lines(log)) EXPECT_EQ(line, "help") << "the separator ran";
  EXPECT_FALSE(fs::exists(root() / "cache" / "corvane" / "demucs"));
}

// The stem path as it runs once a separator is present: the vocal stem is
// transcribed when one is made; when the song file cannot be transcribed
// the decoded audio is.
TEST_F(Lyrics, TheJobTranscribesTheVocalStemOrFallsBackToTheDecodedSong) {
  const fs::path model = root() / "ggml-tiny.en.bin";
  testsupport::write_tiny_whisper_model(model, testsupport::ModelWeights::Random);
  const auto tone = tone_between(1.0, 0.0, 1.0, 16000);
  const fs::path song = root() / "song.wav";
  const fs::path vocals = root() / "vocals.wav";
  testsupport::write_float_wav(song, {tone.left, tone.right, tone.sample_rate});
  testsupport::write_float_wav(vocals, {tone.left, tone.right, tone.sample_rate});
  const fs::path not_audio = root() / "notes.txt";
  std::ofstream(not_audio) << "not audio";

  desktop::commands::LyricsJobInput input;
  input.model_path = model;
  input.audio = std::make_shared<const engine::AudioData>(tone);
  input.source_path = song;
  input.use_vocal_stem = true;
  input.separate_vocals = [&](const fs::path&) { return std::optional<fs::path>(vocals); };
  testing::internal::CaptureStderr();
  const auto stem = desktop::commands::lyrics_job(input);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(stem.has_value()) << stem.error();
  EXPECT_TRUE(stem->vocal_stem_used);
  EXPECT_TRUE(stem->lyrics.has_vocals) << "a vocal stem counts as sung";

  input.source_path = not_audio;
  input.separate_vocals = [](const fs::path&) { return std::optional<fs::path>(); };
  testing::internal::CaptureStderr();
  const auto fallback = desktop::commands::lyrics_job(input);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Corvane] Demucs path failed (decode: unsupported format or no audio tracks found); falling back to "
            "in-memory audio\n");
  ASSERT_TRUE(fallback.has_value()) << fallback.error();
  EXPECT_FALSE(fallback->vocal_stem_used);
  EXPECT_FALSE(fallback->lyrics.has_vocals);

  // Without a source path the separator is never asked, and the decoded
  // song's failure is the answer (a file that is no model fails at once).
  input.source_path.reset();
  input.model_path = not_audio;
  input.separate_vocals = [](const fs::path&) -> std::optional<fs::path> {
    ADD_FAILURE() << "separator asked";
    return std::nullopt;
  };
  testing::internal::CaptureStderr();
  const auto plain = desktop::commands::lyrics_job(input);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), "Failed to load Whisper model: " + not_audio.string());
}

}  // namespace
