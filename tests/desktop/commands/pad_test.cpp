// The pad command: where the file goes, what it is named, what it holds,
// and the bound on its length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "desktop/commands/dispatch.h"
#include "platform/dirs.h"
#include "platform/json.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;

// Sends generate_pad through the command interface and checks the answered path, the audio stream
// that ffprobe finds there and what lies in the folders afterwards. The fixture points the data
// and temporary folders into a fresh directory, so a test can look at everything written below
// them. The duration is passed as Json rather than a number, which lets a test send a string where
// a number belongs.
std::string pad_args(const std::string& root, const std::string& chord, Json secs, const std::string& timbre) {
  return Json{{"rootNote", root}, {"chordType", chord}, {"durationSecs", std::move(secs)}, {"timbre", timbre}}.dump();
}

class PadCommand : public ::testing::Test {
 protected:
  // Only the temporary folder is made here; the command has to create the data folder and the pad
  // folder below it. host_ already exists when the variables are set, so the command must look
  // them up later than its construction.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    ::setenv("TMPDIR", (dir_.path() / "tmp").c_str(), 1);
    fs::create_directory(dir_.path() / "tmp");
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("TMPDIR");
  }
  fs::path pads() const { return dir_.path() / "data" / "com.corvane.app" / "pads"; }

  platform::ScopedTempDir dir_;
  CommandHost host_{std::nullopt};
};

TEST_F(PadCommand, WritesA16BitStereoFileNamedAfterItsArguments) {
  const Answer path = call(host_, "generate_pad", pad_args("F#", "maj7", 4, "keys"));
  ASSERT_TRUE(path) << path.error();
  // The "#" becomes "_" and the parts are joined by "_", hence the two underscores after F.
  EXPECT_EQ(path->get<std::string>(), (pads() / "F__maj7_keys_4s.wav").string());
  const auto stream = testsupport::ffprobe_stream(path->get<std::string>());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->codec, "pcm_s16le");
  EXPECT_EQ(stream->sample_rate, 44100u);
  EXPECT_EQ(stream->channels, 2);
  // 4 × 44100 = 176400 frames: the pad lasts as long as asked, with no extra tail.
  EXPECT_EQ(stream->frames, 4 * 44100);
}

TEST_F(PadCommand, NamesKeepEveryFileInThePadFolder) {
  struct Case {
    std::string root, chord, timbre;
    Json secs;
    std::string name;
  };
  // Seconds in a name are cut to whole ones and negative ones become 0: 8.5 gives 8s, -3 gives 0s.
  // Each "/" becomes "_" while dots stay, so "../x/m" turns into ".._x_m"; without a separator the
  // dots cannot lead out of the folder.
  const Case cases[] = {
      {"D#", "m7", "pad", 8.5, "D__m7_pad_8s.wav"},
      {"C", "maj", "drone", 0.9, "C_maj_drone_0s.wav"},  // the file says 0 s, the pad lasts 0.9 s
      {"A/..", "../x/m", "/etc/pad", 1, "A_.._.._x_m__etc_pad_1s.wav"},
      {"Bb", "sus4", "pluck", -3, "Bb_sus4_pluck_0s.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer path = call(host_, "generate_pad", pad_args(c.root, c.chord, c.secs, c.timbre));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->get<std::string>(), (pads() / c.name).string());
    EXPECT_TRUE(fs::is_regular_file(pads() / c.name));
  }
  const auto short_pad = testsupport::ffprobe_stream(pads() / "C_maj_drone_0s.wav");
  ASSERT_TRUE(short_pad);
  EXPECT_EQ(short_pad->frames, 39689);  // ⌊0.9f × 44100⌋ frames, 0.9f a little below 0.9
  // The four names differ, so four files in the whole data tree means that none was overwritten
  // and none landed beside the pad folder.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "data")) files += e.is_regular_file();
  EXPECT_EQ(files, 4u) << "every pad lies in the pad folder";
}

TEST_F(PadCommand, FailuresAndTheLengthBound) {
  const std::string bound = "err: invalid args `durationSecs` for command `generate_pad`: ";
  struct Case {
    std::string root;
    Json secs;
    std::string answer;
  };
  // A refused root answers with a plain text, a refused duration with the prefix that names the
  // argument. The string "4" is not converted to a number, and 1e30 meets the same bound as 600.5.
  const Case cases[] = {
      {"", 2, "err: empty note"},
      {"  ", 2, "err: empty note"},
      {"H", 2, "err: unknown note: H"},
      {"C", 600.5, bound + "at most 600 seconds, got 600.5"},
      {"C", 1e30, bound + "at most 600 seconds, got 1e+30"},
      {"C", "4", bound + "invalid type: string \"4\", expected f32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " " + c.secs.dump());
    EXPECT_EQ(shown(call(host_, "generate_pad", pad_args(c.root, "maj", c.secs, "pad"))), c.answer);
  }
  // The synthesiser's refusals come after the folder was made.
  EXPECT_TRUE(fs::is_directory(pads()));
  // A refused call leaves no partial file behind.
  EXPECT_TRUE(fs::is_empty(pads()));
}

TEST_F(PadCommand, WithoutADataDirPadsGoToAPrivateFolderInTheTempDir) {
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const Answer path = call(host_, "generate_pad", pad_args("A", "m", 1, "pad"));
  ASSERT_TRUE(path) << path.error();
  const fs::path folder = dir_.path() / "tmp" / "corvane-pads";
  EXPECT_EQ(path->get<std::string>(), (folder / "A_m_pad_1s.wav").string());
  struct stat st {};
  // lstat does not follow a symbolic link, so the mode is that of the folder itself; 0700 leaves
  // access to the owner alone.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A name someone else took first is not used: the pad goes elsewhere.
  fs::remove_all(folder);
  platform::ScopedTempDir theirs{"corvane-theirs-"};
  // The expected folder name now leads to a directory elsewhere, which must stay empty.
  fs::create_directory_symlink(theirs.path(), folder);
  const Answer moved = call(host_, "generate_pad", pad_args("A", "m", 1, "pad"));
  ASSERT_TRUE(moved) << moved.error();
  // The pad still lands two levels below the temporary folder, in a folder of another name.
  EXPECT_EQ(fs::path(moved->get<std::string>()).parent_path().parent_path(), dir_.path() / "tmp");
  EXPECT_NE(fs::path(moved->get<std::string>()).parent_path(), folder);
  EXPECT_TRUE(fs::is_empty(theirs.path()));
}

}  // namespace
