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
TEST(Probe, NamesThatAreNotUtf8AreShownWithTheReplacementCharacter) {
  platform::ScopedTempDir dir;
  const fs::path song = dir.path() / "caf\xe9.wav";
  testsupport::SongSpec spec;
  spec.seconds = 4.0;
  testsupport::write_float_wav(song, testsupport::make_song(spec));
  const std::string shown = dir.path().string() + "/caf\xEF\xBF\xBD.wav";

  const auto analysis = platform::run_process({probe().string(), "analyze", song.string()});
  ASSERT_TRUE(analysis.has_value()) << analysis.error();
  ASSERT_TRUE(analysis->success()) << analysis->stderr_text;
  const auto json = platform::json::Json::parse(analysis->stdout_text);
  EXPECT_EQ(json["source_path"], shown);
  EXPECT_EQ(json["audio"]["duration_secs"], 4.0);

  fs::remove(song);
  const auto pad = platform::run_process({probe().string(), "pad", "A", "m", "pad", "0.1", song.string()});
  ASSERT_TRUE(pad.has_value()) << pad.error();
  ASSERT_TRUE(pad->success()) << pad->stderr_text;
  EXPECT_EQ(platform::json::Json::parse(pad->stdout_text)["path"], shown);
  EXPECT_TRUE(fs::is_regular_file(song));
}

}  // namespace
