/*
 * Runs the whole song analysis on generated WAV files and compares its result with separate calls
 * to the same measurements. The fixture writes one song for its suite, and its tests only read
 * that file. Recorder catches the progress reports, which pins their order on success and shows
 * where they stop when decoding fails. The remaining tests cover a very short song, the numbering
 * and texts of the stages, and how copies of a reporter share their last report.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/analysis/bpm.h"
#include "engine/analysis/normalize.h"
#include "platform/dirs.h"
#include "platform/json_record.h"
#include "tests/support/songs.h"

namespace engine {
namespace {

// One generated song written as a WAV file, shared by the tests that
// analyse it.
class AnalyzedSong : public ::testing::Test {
 protected:
  // GoogleTest calls this once, before the suite's first test. spec_ has to be filled in before
  // make_song reads it, and it stays available as the known truth for the tempo and duration
  // checks.
  static void SetUpTestSuite() {
    dir_ = new platform::ScopedTempDir();
    spec_.bpm = 124.0;
    spec_.seconds = 40.0;
    spec_.tonic = 7;  // G major
    spec_.breakdowns = {{20.0, 24.0}};
    path_ = dir_->path() / "song.wav";
    testsupport::write_float_wav(path_, testsupport::make_song(spec_));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Static because each test gets its own fixture object while the folder has to last for the
  // whole suite; SetUpTestSuite creates it and TearDownTestSuite deletes it.
  static inline platform::ScopedTempDir* dir_ = nullptr;
  static inline testsupport::SongSpec spec_;
  static inline std::filesystem::path path_;
};

TEST_F(AnalyzedSong, AgreesWithEveryMeasurement) {
  const auto result = analyze_song(path_);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const SongAnalysis& a = *result;

  // The audio travels whole in the result.
  ASSERT_NE(a.audio, nullptr);
  const auto decoded = decoder::decode_file(path_);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(a.audio->mono, decoded->mono);
  EXPECT_EQ(a.audio->left, decoded->left);
  EXPECT_EQ(a.audio->sample_rate, 44100u);
  EXPECT_EQ(a.audio->channels, 2u);
  const std::vector<float>& mono = decoded->mono;
  const std::uint32_t rate = decoded->sample_rate;

  // Each field is what its own measurement gives on the mono mix.
  const bpm::TempoEstimate tempo = bpm::detect_bpm(mono, rate);
  // Exact equality holds only while the pipeline hands detect_bpm the same samples and rate as
  // here. The tolerance further down compares with the generated tempo instead: 124 accepts 123 to
  // 125.
  EXPECT_EQ(a.bpm, tempo.bpm);
  EXPECT_EQ(a.bpm_confidence, tempo.confidence);
  EXPECT_NEAR(a.bpm, spec_.bpm, 1.0);

  const key::KeyResult k = key::detect_key(mono, rate);
  EXPECT_EQ(a.key.camelot(), k.camelot());
  EXPECT_EQ(a.key.chroma, k.chroma);
  EXPECT_EQ(a.key.text(), "G major");

  // The search gets the tempo the pipeline found, so a mismatch points at the zones and not at the
  // tempo. The sizes are asserted before the loop because it indexes both lists.
  const auto zones = candidates::find_zones(mono, rate, a.bpm, 5);
  ASSERT_EQ(a.zones.size(), zones.size());
  ASSERT_EQ(a.zones.size(), 5u);
  for (std::size_t i = 0; i < zones.size(); ++i) {
    EXPECT_EQ(a.zones[i].start, zones[i].start);
    EXPECT_EQ(a.zones[i].end, zones[i].end);
    EXPECT_EQ(a.zones[i].score, zones[i].score);
    EXPECT_EQ(a.zones[i].kind, zones[i].kind);
  }

  const normalize::Loudness loudness = normalize::measure_loudness(mono);
  EXPECT_EQ(a.loudness, loudness.loudness);
  EXPECT_EQ(a.peak, loudness.peak);

  EXPECT_EQ(a.fingerprint.hashes, fingerprint::fingerprint(mono, rate).hashes);
  EXPECT_DOUBLE_EQ(a.fingerprint.duration_secs, spec_.seconds);

  ASSERT_TRUE(a.beat_grid.has_value());
  // From here each step feeds the next: the grid comes from a.bpm, the phrases from the grid, the
  // sections from both. The first mismatch therefore shows the earliest step that differs.
  const beat_grid::BeatGrid grid = beat_grid::build_beat_grid(mono, rate, a.bpm);
  EXPECT_EQ(a.beat_grid->beats, grid.beats);
  EXPECT_EQ(a.beat_grid->downbeats, grid.downbeats);
  EXPECT_EQ(a.beat_grid->first_beat, grid.first_beat);
  EXPECT_EQ(a.beat_grid->bpm, a.bpm);

  const auto phrases = beat_grid::detect_phrases(mono, rate, grid);
  ASSERT_EQ(a.phrases.size(), phrases.size());
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    EXPECT_EQ(a.phrases[i].bar_index, phrases[i].bar_index);
    EXPECT_EQ(a.phrases[i].strength, phrases[i].strength);
  }
  const auto sections = beat_grid::detect_sections(mono, rate, grid, phrases);
  ASSERT_EQ(a.sections.size(), sections.size());
  EXPECT_FALSE(a.sections.empty());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Comparing the JSON texts covers whatever the record writes out, without naming its fields
    // here.
    EXPECT_EQ(platform::json::to_text(a.sections[i]), platform::json::to_text(sections[i]));
  }

  EXPECT_FALSE(a.lyric_result.has_value());
  ASSERT_TRUE(a.source_path.has_value());
  EXPECT_EQ(*a.source_path, path_);
}

// Keeps the reports in three parallel lists, where the same position in each belongs to the same
// report.
struct Recorder {
  std::vector<std::pair<AnalysisStage, double>> reports;
  std::vector<std::string> messages;
  std::vector<std::uint64_t> indices;

  // The callback captures this, so the Recorder must stay in place and outlive every use of the
  // reporter it hands out.
  ProgressReporter reporter(std::uint64_t index) {
    return ProgressReporter(
        [this](const Progress& p) {
          reports.emplace_back(p.stage, p.fraction);
          messages.push_back(p.message);
          indices.push_back(p.index);
        },
        index);
  }
};

TEST_F(AnalyzedSong, ReportsItsStagesInOrder) {
  Recorder rec;
  const ProgressReporter reporter = rec.reporter(3);
  ASSERT_TRUE(analyze_song_with_progress(path_, reporter).has_value());
  using S = AnalysisStage;
  // Four stages report a start at 0.0 and an end at 1.0, while Complete reports only once, which
  // makes nine reports.
  const std::vector<std::pair<S, double>> expected = {
      {S::DecodingAudio, 0.0}, {S::DecodingAudio, 1.0}, {S::DetectingBpm, 0.0},
      {S::DetectingBpm, 1.0},  {S::DetectingKey, 0.0},  {S::DetectingKey, 1.0},
      {S::FindingZones, 0.0},  {S::FindingZones, 1.0},  {S::Complete, 1.0},
  };
  EXPECT_EQ(rec.reports, expected);
  EXPECT_EQ(rec.messages.front(), "Decoding audio");
  EXPECT_EQ(rec.messages.back(), "Complete");
  // The parentheses build nine elements of value 3, one for each expected report, all carrying the
  // index given to the reporter.
  EXPECT_EQ(rec.indices, std::vector<std::uint64_t>(9, 3));
  const auto last = reporter.last();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->stage, S::Complete);
  EXPECT_EQ(last->fraction, 1.0);
  EXPECT_EQ(last->message, "Complete");
}

TEST(Pipeline, DecodeFailurePassesTheDecoderErrorThrough) {
  platform::ScopedTempDir dir;
  const auto text_file = dir.path() / "notes.mp3";
  // The unnamed stream closes at the end of this statement, so the text is on disk before the file
  // is decoded.
  std::ofstream(text_file) << "not audio at all\n";
  struct Case {
    std::filesystem::path path;
    DecoderError::Kind kind;
    std::string prefix;
  };
  for (const Case& c :
       {Case{dir.path() / "missing.wav", DecoderError::Kind::Open, "failed to open file: "},
        Case{text_file, DecoderError::Kind::Unsupported, "unsupported format or no audio tracks found"}}) {
    Recorder rec;
    const ProgressReporter reporter = rec.reporter(0);
    const auto result = analyze_song_with_progress(c.path, reporter);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().text().rfind(c.prefix, 0), 0u) << result.error().text();
    // A failed decode leaves only its opening report: no 1.0 for the stage and no Complete follow,
    // so an observer must learn of the failure from the returned error.
    EXPECT_EQ(rec.reports, (std::vector<std::pair<AnalysisStage, double>>{{AnalysisStage::DecodingAudio, 0.0}}));
    const auto last = reporter.last();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->stage, AnalysisStage::DecodingAudio);
    EXPECT_EQ(last->fraction, 0.0);

    // The call without a reporter has to fail with the same text as the one with it.
    const auto plain = analyze_song(c.path);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().text(), result.error().text());
  }
}

TEST(Pipeline, ThreeSecondFileHasNoZonesPhrasesOrSections) {
  platform::ScopedTempDir dir;
  testsupport::SongSpec spec;
  spec.seconds = 3.0;
  const auto path = dir.path() / "short.wav";
  testsupport::write_float_wav(path, testsupport::make_song(spec));
  // Three seconds are enough for a tempo, beats and fingerprint hashes but give no zones, phrases
  // or sections. Those empty lists are part of a successful result, so callers have to expect
  // them.
  const auto result = analyze_song(path);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_GT(result->bpm, 0.0);
  EXPECT_TRUE(result->zones.empty());
  EXPECT_GT(result->loudness, normalize::kSilentLoudness);
  ASSERT_TRUE(result->beat_grid.has_value());
  EXPECT_FALSE(result->beat_grid->beats.empty());
  EXPECT_TRUE(result->phrases.empty());
  EXPECT_TRUE(result->sections.empty());
  EXPECT_FALSE(result->fingerprint.hashes.empty());
}

TEST(AnalysisStage, ValuesAndDisplayTexts) {
  using S = AnalysisStage;
  const std::vector<std::pair<S, std::string_view>> cases = {
      {S::DecodingAudio, "Decoding audio"},
      {S::DetectingBpm, "Detecting BPM"},
      {S::DetectingKey, "Detecting key"},
      {S::FindingZones, "Finding transition zones"},
      {S::ScoringTransitions, "Scoring transitions"},
      {S::GeneratingCrossfade, "Generating crossfade"},
      {S::NormalizingLoudness, "Normalizing loudness"},
      {S::Complete, "Complete"},
  };
  // The position in the list doubles as the expected enum value, so inserting or reordering a
  // stage fails here: Complete, for example, must stay 7.
  for (std::size_t value = 0; value < cases.size(); ++value) {
    EXPECT_EQ(static_cast<std::size_t>(cases[value].first), value);
    EXPECT_EQ(text(cases[value].first), cases[value].second);
  }
}

TEST(ProgressReporter, CopiesShareTheLastReportAcrossThreads) {
  std::mutex mutex;
  std::vector<double> seen;
  // The observer runs on the thread that calls report, here the worker, so access to seen is
  // locked.
  const ProgressReporter reporter([&](const Progress& p) {
    std::lock_guard lock(mutex);
    seen.push_back(p.fraction);
  });
  EXPECT_FALSE(reporter.last().has_value());
  const ProgressReporter copy = reporter;
  // The worker holds its own copy of the reporter, yet the original must see the report. Joining
  // first makes it certain that the report is finished and lets seen be read below without the
  // lock.
  std::thread worker([copy] { copy.report(AnalysisStage::GeneratingCrossfade, 0.5); });
  worker.join();
  const auto last = reporter.last();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->stage, AnalysisStage::GeneratingCrossfade);
  EXPECT_EQ(last->message, "Generating crossfade");
  EXPECT_EQ(last->fraction, 0.5);
  EXPECT_EQ(seen, std::vector<double>{0.5});

  // Without an observer the report is still kept.
  const ProgressReporter quiet;
  // A default-made reporter has no callback to run, and its reports carry index 0.
  quiet.report(AnalysisStage::Complete, 1.0);
  ASSERT_TRUE(quiet.last().has_value());
  EXPECT_EQ(quiet.last()->index, 0u);
}

}  // namespace
}  // namespace engine
