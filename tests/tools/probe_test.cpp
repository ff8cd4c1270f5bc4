// corvane-probe end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dirs.h"
#include "platform/json.h"
#include "platform/process.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;

fs::path probe() {
  const char* build = std::getenv("CORVANE_BUILD_DIR");
  return fs::path(build != nullptr ? build : ".") / "tools" / "corvane-probe";
}

// File names are bytes; the JSON shows one that is not UTF-8 with U+FFFD
// where its bad byte was, instead of aborting.
TEST(Probe, AnalyzeShowsANameThatIsNotUtf8WithTheReplacementCharacter) {
  platform::ScopedTempDir dir;
  const fs::path song = dir.path() / "caf\xe9.wav";
  testsupport::SongSpec spec;
  spec.seconds = 4.0;
  testsupport::write_float_wav(song, testsupport::make_song(spec));
  const auto result = platform::run_process({probe().string(), "analyze", song.string()});
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->success()) << result->stderr_text;
  const auto json = platform::json::Json::parse(result->stdout_text);
  EXPECT_EQ(json["source_path"], dir.path().string() + "/caf\xEF\xBF\xBD.wav");
  EXPECT_EQ(json["audio"]["duration_secs"], 4.0);
}

}  // namespace
