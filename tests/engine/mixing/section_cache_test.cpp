// The section index cache: its folder, its pretty file form, replacing a
// file whole, and which files a read takes.
#include "engine/mixing/section_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/dirs.h"

#include "tests/support/file_contents.h"

namespace engine::section_cache {
namespace {

namespace fs = std::filesystem;
using beat_grid::Section;
using beat_grid::SectionKind;
using testsupport::file_contents;

// The tests either save an index with write_index or plant raw JSON with write_file, then read the
// folder with read_all_indexes and compare what comes back. index_of builds a full index whose
// fractions are exact in binary, so both the text and the values read back can be compared by
// equality. index_text builds an otherwise valid body with the id and version left open, so a
// refused file can differ from an accepted one in a single point. Each test has its own temporary
// folder; the last one also steers the lookup through process-wide environment variables.
SongIndex index_of(std::int64_t id) {
  SongIndex index;
  index.id = id;
  index.bpm_value = 124.5;
  index.bpm_confidence = 0.75;
  index.pitch_class = 9;
  index.mode = 1;
  index.key_confidence = 0.5;
  index.sections = {Section{SectionKind::Intro, 0, 8, 0.0, 15.5, 0.25, 0.5},
                    Section{SectionKind::Chorus, 8, 16, 15.5, 31.0, 0.75, 1.0}};
  return index;
}

// The temporary stream is flushed and closed when the statement ends, so the bytes are in place
// for the next call.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The body of a file in another layout or with other values; fields given
// as JSON text after the id.
std::string index_text(std::int64_t id, const std::string& rest) {
  // rest lands between the id and bpm_value and must bring the commas for both sides; a lone ","
  // gives valid JSON with no version field.
  return R"({"id":)" + std::to_string(id) + rest +
         R"("bpm_value":120.0,"bpm_confidence":0.5,"pitch_class":0,"mode":0,"key_confidence":0.5,"sections":[]})";
}

TEST(SectionCache, AnIndexIsWrittenInThePrettyFormUnderItsIdAndReadBack) {
  platform::ScopedTempDir dir;
  // Neither "deep" nor "analysis" exists yet, so the write has to create two levels.
  const fs::path folder = dir.path() / "deep" / "analysis";  // made with its parents
  ASSERT_TRUE(write_index(folder, index_of(42)));
  EXPECT_EQ(cache_path(folder, 42), folder / "42.json");
  EXPECT_EQ(file_contents(folder / "42.json"),
            "{\n"
            "  \"id\": 42,\n"
            "  \"schema_version\": 1,\n"
            "  \"bpm_value\": 124.5,\n"
            "  \"bpm_confidence\": 0.75,\n"
            "  \"pitch_class\": 9,\n"
            "  \"mode\": 1,\n"
            "  \"key_confidence\": 0.5,\n"
            "  \"sections\": [\n"
            "    {\n"
            "      \"kind\": \"Intro\",\n"
            "      \"bar_start\": 0,\n"
            "      \"bar_end\": 8,\n"
            "      \"time_start_secs\": 0.0,\n"
            "      \"time_end_secs\": 15.5,\n"
            "      \"mean_energy\": 0.25,\n"
            "      \"confidence\": 0.5\n"
            "    },\n"
            "    {\n"
            "      \"kind\": \"Chorus\",\n"
            "      \"bar_start\": 8,\n"
            "      \"bar_end\": 16,\n"
            "      \"time_start_secs\": 15.5,\n"
            "      \"time_end_secs\": 31.0,\n"
            "      \"mean_energy\": 0.75,\n"
            "      \"confidence\": 1.0\n"
            "    }\n"
            "  ]\n"
            "}");
  // Reading the same file back shows that the reader accepts exactly what the writer produces.
  const auto read = read_all_indexes(folder);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].id, 42);
  EXPECT_EQ(read[0].pitch_class, 9);
  EXPECT_EQ(read[0].mode, 1);
  EXPECT_EQ(read[0].bpm_value, 124.5);
  ASSERT_EQ(read[0].sections.size(), 2u);
  EXPECT_EQ(read[0].sections[1].kind, SectionKind::Chorus);
  EXPECT_EQ(read[0].sections[1].time_end_secs, 31.0);
}

TEST(SectionCache, RewritingReplacesTheFileWholeAndNeverFollowsALink) {
  platform::ScopedTempDir dir;
  const fs::path folder = dir.path() / "analysis";
  ASSERT_TRUE(write_index(folder, index_of(5)));
  SongIndex changed = index_of(5);
  changed.bpm_value = 90.0;
  // Without sections the second body is shorter than the first. Bytes left over from the first
  // would follow the closing brace, and the reader refuses a file with such a tail.
  changed.sections.clear();
  ASSERT_TRUE(write_index(folder, changed));
  const auto read = read_all_indexes(folder);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].bpm_value, 90.0);
  EXPECT_TRUE(read[0].sections.empty());

  // A link at the file's name is replaced, and what it points to is kept.
  const fs::path elsewhere = dir.path() / "precious.txt";
  write_file(elsewhere, "keep me");
  // The link is in place before song 6 is first written, so a writer that opened the name directly
  // would overwrite precious.txt.
  fs::create_symlink(elsewhere, folder / "6.json");
  ASSERT_TRUE(write_index(folder, index_of(6)));
  EXPECT_EQ(file_contents(elsewhere), "keep me");
  EXPECT_FALSE(fs::is_symlink(folder / "6.json"));

  // Nothing but the two index files is left in the folder.
  std::vector<std::string> names;
  // Directory order is unspecified, hence the sort. A temporary file left by a write would show up
  // here as an extra name.
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"5.json", "6.json"}));
}

TEST(SectionCache, AFolderThatCannotBeMadeIsAnError) {
  platform::ScopedTempDir dir;
  write_file(dir.path() / "file", "x");
  // The parent is a regular file, so creating the folder fails, and the error carries the system's
  // text for that.
  const auto written = write_index(dir.path() / "file" / "analysis", index_of(1));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Not a directory");
}

// Every planted file has its own id, so an unexpected id in the result tells which file was
// wrongly taken.
TEST(SectionCache, OnlyWholeIndexFilesOfVersionOneAreRead) {
  platform::ScopedTempDir dir;
  const fs::path f = dir.path();
  write_file(f / "7.json", index_text(9, R"(,"schema_version":1,)"));  // the id inside counts
  // Whitespace around the object is allowed; tail.json shows that a second JSON value after it is
  // not.
  write_file(f / "spaced.json", "\n  " + index_text(11, R"(,"schema_version":1,)") + "\n\t");
  // Fields may come in any order, an unknown nested field is skipped, whole numbers serve as
  // doubles, and a pitch_class of 23 is taken although an octave has only 12.
  write_file(f / "reordered.json",
             R"({"sections":[],"key_confidence":0,"mode":1,"pitch_class":23,"bpm_confidence":0,"bpm_value":1,)"
             R"("schema_version":1,"id":12,"extra":{"x":[1]}})");
  write_file(f / "old.json", index_text(20, ","));  // no schema_version: version 0
  write_file(f / "newer.json", index_text(21, R"(,"schema_version":2,)"));
  write_file(f / "tail.json", index_text(22, R"(,"schema_version":1,)") + " {}");
  write_file(f / "short.json", R"({"id":23,"schema_version":1,"bpm_value":1})");
  write_file(f / "broken.json", R"({"id":24,"schema_)");
  // 300 does not fit in eight bits. The file is refused; the value is not wrapped to 44.
  write_file(f / "mode.json",
             R"({"id":25,"schema_version":1,"bpm_value":1,"bpm_confidence":0,"pitch_class":0,"mode":300,)"
             R"("key_confidence":0,"sections":[]})");
  // This body and the next two are valid, so only the name can rule them out: the extension must
  // be last and exactly ".json", in lower case.
  write_file(f / "notes.txt", index_text(26, R"(,"schema_version":1,)"));
  write_file(f / "upper.JSON", index_text(27, R"(,"schema_version":1,)"));
  write_file(f / "28.json.bak", index_text(28, R"(,"schema_version":1,)"));
  fs::create_directory(f / "folder.json");
  // A FIFO would block a reader that opened it.
  ASSERT_EQ(::mkfifo((f / "pipe.json").c_str(), 0600), 0);

  std::vector<std::int64_t> ids;
  for (const auto& index : read_all_indexes(f)) ids.push_back(index.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 11, 12}));
  // A folder that does not exist reads as empty, with no error to handle.
  EXPECT_TRUE(read_all_indexes(f / "missing").empty());
}

TEST(SectionCache, TheFolderIsInTheCacheDirOrAPrivateOneInTheTempDir) {
  platform::ScopedTempDir dir;
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  const auto cached = default_cache_dir();
  ASSERT_TRUE(cached.has_value()) << cached.error();
  EXPECT_EQ(*cached, dir.path() / "corvane" / "analysis");
  EXPECT_FALSE(fs::exists(*cached)) << "the cache dir's folder is made by the first write";

  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("HOME");
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  // With XDG_CACHE_HOME and HOME both unset the lookup falls back to TMPDIR. Unlike the cache
  // folder above, this one must exist as soon as the call returns.
  const auto fallback = default_cache_dir();
  ASSERT_TRUE(fallback.has_value()) << fallback.error();
  EXPECT_EQ(*fallback, dir.path() / "corvane-analysis");
  struct stat st {};
  // lstat does not follow links, so a link to a directory would fail the S_ISDIR check.
  ASSERT_EQ(::lstat(fallback->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be
  // owner-only with none of those set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace engine::section_cache
