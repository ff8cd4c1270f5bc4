// The stamp of a file: equal while the file is left alone, different once
// it is written again, replaced or touched, none where there is no file.
#include "platform/file_stamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/dirs.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FileStamp, StaysWhileTheFileIsLeftAloneAndChangesWithItsBytesItsInodeOrItsTime) {
  const platform::ScopedTempDir dir;
  const fs::path song = dir.path() / "song.wav";
  struct Case {
    const char* change;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"longer", [&] { std::ofstream(song, std::ios::app) << "x"; }},
      {"touched", [&] { fs::last_write_time(song, fs::last_write_time(song) + std::chrono::seconds(5)); }},
      // Same size and time, another file: the copy is renamed over it.
      {"replaced",
       [&] {
         const fs::path copy = dir.path() / "copy.wav";
         fs::copy_file(song, copy);
         fs::last_write_time(copy, fs::last_write_time(song));
         fs::rename(copy, song);
       }},
  };
  for (const auto& c : cases) {
    write(song, "RIFF and some audio");
    const auto before = platform::file_stamp(song);
    ASSERT_TRUE(before) << c.change;
    EXPECT_EQ(platform::file_stamp(song), before) << c.change;
    c.make();
    const auto after = platform::file_stamp(song);
    ASSERT_TRUE(after) << c.change;
    EXPECT_NE(*after, *before) << c.change;
  }
}

TEST(FileStamp, NoneWithoutARegularFile) {
  const platform::ScopedTempDir dir;
  EXPECT_FALSE(platform::file_stamp(dir.path() / "missing.wav"));
  EXPECT_FALSE(platform::file_stamp(dir.path()));
}

}  // namespace
