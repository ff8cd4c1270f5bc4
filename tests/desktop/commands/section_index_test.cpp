// The section index commands over a library of generated songs: building
// the index, building it again (nothing new), forcing it, a song that no
// longer decodes, and matching a slot's section against the index.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "desktop/commands/dispatch.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/library_db.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;

std::string build_args(bool force) { return Json{{"force", force}}.dump(); }
std::string match_args(const std::string& slot, Json section, Json max) {
  return Json{{"slot", slot}, {"sectionIndex", std::move(section)}, {"maxResults", std::move(max)}}.dump();
}

// Three 20-second songs (ten bars, enough for sections) at different tempi
// and keys, in a library of their own, and a section cache folder of the
// test's own.
class SectionIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
    for (int i = 0; i < 3; ++i) {
      song_files_[i] = songs_.path() / ("song" + std::to_string(i) + ".wav");
      write_song(i);
      ids_[i] = db_.add(song_files_[i].string(), "Song " + std::to_string(i));
    }
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  fs::path index_folder() const { return cache_.path() / "corvane" / "analysis"; }
  std::set<std::string> index_files() const {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(index_folder(), ec), end; !ec && it != end; it.increment(ec)) {
      names.insert(it->path().filename().string());
    }
    return names;
  }
  std::string file_of(int song) const { return std::to_string(ids_[song]) + ".json"; }

  void write_song(int i) const {
    const struct {
      double bpm;
      int tonic;
      bool minor;
    } specs[] = {{120.0, 0, false}, {124.0, 7, false}, {100.0, 9, true}};
    testsupport::SongSpec spec;
    spec.seconds = 20.0;
    spec.bpm = specs[i].bpm;
    spec.tonic = specs[i].tonic;
    spec.minor = specs[i].minor;
    spec.seed = static_cast<std::uint32_t>(i + 1);
    testsupport::write_float_wav(song_files_[i], testsupport::make_song(spec));
  }

  platform::ScopedTempDir songs_{"corvane-songs-"};
  fs::path song_files_[3];
  platform::ScopedTempDir cache_{"corvane-cache-"};
  testsupport::LibraryDb db_;
  std::int64_t ids_[3] = {};
  CommandHost host_{db_.library()};
};

TEST_F(SectionIndex, BuildRebuildAndForce) {
  EXPECT_EQ(shown(call(host_, "library_build_section_index", build_args(false))), "3");
  EXPECT_EQ(index_files(), (std::set<std::string>{file_of(0), file_of(1), file_of(2)}));

  // Songs with an index file are not analysed again: a song made
  // undecodable meanwhile goes unnoticed.
  std::ofstream(song_files_[1], std::ios::trunc) << "no longer audio";
  EXPECT_EQ(shown(call(host_, "library_build_section_index", build_args(false))), "0");
  fs::remove(index_folder() / file_of(0));
  EXPECT_EQ(shown(call(host_, "library_build_section_index", build_args(false))), "1");

  // Forcing analyses every song again, newest first, and stops at the
  // broken one: the file of the song listed before it is rewritten, the
  // song after it is not reached.
  fs::remove_all(index_folder());
  EXPECT_EQ(shown(call(host_, "library_build_section_index", build_args(true))),
            "err: analyze_song " + song_files_[1].string() + ": unsupported format or no audio tracks found");
  EXPECT_EQ(index_files(), (std::set<std::string>{file_of(2)}));

  write_song(1);
  EXPECT_EQ(shown(call(host_, "library_build_section_index", build_args(true))), "3");
  EXPECT_EQ(index_files().size(), 3u);
}

TEST_F(SectionIndex, MatchRanksTheIndexedSectionsOfTheSameKind) {
  // Before any build there is nothing to match.
  ASSERT_TRUE(call(host_, "analyze_song", Json{{"path", song_files_[0].string()}, {"slot", "a"}}.dump()));
  EXPECT_EQ(shown(call(host_, "match_sections_library", match_args("a", 0, 10))), "[]");
  ASSERT_EQ(shown(call(host_, "library_build_section_index", build_args(false))), "3");

  const Answer sections = call(host_, "get_sections", R"({"slot":"a"})");
  ASSERT_TRUE(sections && !sections->empty());
  const std::size_t query = sections->size() - 1;
  const std::string kind = (*sections)[query]["kind"];
  const Answer matches = call(host_, "match_sections_library", match_args("a", query, 100));
  ASSERT_TRUE(matches) << matches.error();
  ASSERT_FALSE(matches->empty());
  std::vector<std::string> keys;
  for (const auto& [k, v] : (*matches)[0].items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"song_id", "section_index", "section_kind", "time_start_secs", "time_end_secs",
                                      "bpm_score", "key_score", "energy_score", "duration_score", "total_score"}));
  // The slot's own song is indexed too, so its own section leads with a
  // perfect score; every match is of the asked-for kind, best first.
  EXPECT_EQ((*matches)[0]["song_id"], ids_[0]);
  EXPECT_EQ((*matches)[0]["section_index"], query);
  EXPECT_DOUBLE_EQ((*matches)[0]["total_score"].get<double>(), 1.0);
  EXPECT_EQ((*matches)[0]["time_start_secs"], (*sections)[query]["time_start_secs"]);
  std::set<std::int64_t> songs;
  double last = 2.0;
  for (const auto& m : *matches) {
    EXPECT_EQ(m["section_kind"], kind);
    EXPECT_LE(m["total_score"].get<double>(), last);
    last = m["total_score"].get<double>();
    songs.insert(m["song_id"].get<std::int64_t>());
  }
  EXPECT_GT(songs.size(), 1u) << "the other songs' sections of that kind are ranked too";
  EXPECT_EQ(call(host_, "match_sections_library", match_args("a", query, 1))->size(), 1u);

  const std::string bad_index = "err: invalid args `sectionIndex` for command `match_sections_library`: ";
  const struct {
    std::string args;
    std::string answer;
  } cases[] = {
      {match_args("a", query, 0), "[]"},
      {match_args("a", sections->size(), 10), "[]"},
      {match_args("inspect", 0, 10), "err: Target song not analyzed"},
      {match_args("A", 0, 10), "err: Invalid slot"},
      {match_args("a", -1, 10), bad_index + "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(call(host_, "match_sections_library", c.args)), c.answer) << c.args;
}

TEST(SectionIndexLibrary, AnEmptyLibraryIndexesNothingAndNoLibraryIsAnError) {
  platform::ScopedTempDir cache;
  ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  testsupport::LibraryDb empty;
  CommandHost host(empty.library());
  EXPECT_EQ(shown(call(host, "library_build_section_index", build_args(false))), "0");
  EXPECT_FALSE(fs::exists(cache.path() / "corvane"));
  CommandHost without(std::nullopt);
  EXPECT_EQ(shown(call(without, "library_build_section_index", build_args(true))), "err: Library not initialized");
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
