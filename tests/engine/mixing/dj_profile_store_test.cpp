/*
 * Exercises a store that keeps one JSON file per saved profile and lists those after the built-in
 * ones. Each test starts from its own temporary directory, puts files there through save_profile
 * or by hand, and checks what the listing, lookup and delete calls make of them. The id inside a
 * file, not the file's name, decides whose profile it is, and several tests turn on ids that map
 * to one name. Errors are compared as whole texts, so rewording a message breaks a test here.
 */
#include "engine/mixing/dj_profile_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "tests/support/file_contents.h"
#include "tests/support/scoped_env.h"

namespace engine::dj_profile_store {
namespace {

namespace fs = std::filesystem;
using dj_profile::DjStyleProfile;
using testsupport::file_contents;

// Only id and name differ from open_format(), so two calls with one id give equal profiles, and a
// test can compare what it loaded with a fresh mine(id).
DjStyleProfile mine(std::string id) {
  DjStyleProfile p = DjStyleProfile::open_format();
  p.id = std::move(id);
  p.name = "Mine";
  return p;
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// next read. An existing file is overwritten; the parent folder has to exist.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> ids(const std::vector<DjStyleProfile>& profiles) {
  std::vector<std::string> out;
  for (const auto& p : profiles) out.push_back(p.id);
  return out;
}

// Directory iteration has no fixed order, hence the sort. Every entry is returned whatever its
// extension, so a leftover temporary file would show up.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class Store : public ::testing::Test {
 protected:
  platform::ScopedTempDir dir_;
  // Built from dir_, which must therefore be declared first. This is only a path: nothing creates
  // the folder here, and some tests depend on its being absent at the start.
  fs::path folder_ = dir_.path() / "profiles";
};

TEST_F(Store, TheFolderIsUnderTheDataDir) {
  testsupport::ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(default_store_dir(), fs::path("/data/corvane/profiles"));
}

TEST_F(Store, FileNamesKeepOnlyLettersDigitsUnderscoresAndDashes) {
  struct Case {
    std::string id;
    std::string file;
  };
  // Replacement goes by character, not by byte: the two bytes of é give one underscore, and the
  // four-byte emoji plus the space give two. In "../up" both dots and the slash are replaced, so
  // the name cannot climb out of the folder.
  const Case cases[] = {
      {"my mix/1", "my_mix_1.json"}, {"Neutral", "Neutral.json"},  {"a-b_C9", "a-b_C9.json"},
      {"../up", "___up.json"},       {"caf\xC3\xA9", "caf_.json"}, {"\xF0\x9F\x8E\xA7 set", "__set.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(store_path(folder_, c.id), folder_ / c.file) << c.id;
}

TEST_F(Store, AnEmptyOrMissingFolderListsTheNineBuiltInProfiles) {
  const auto baked = ids(dj_profile::baked_profiles());
  EXPECT_EQ(ids(all_profiles(folder_)), baked);
  // Created only now, so the listing above ran against a missing folder and the one below runs
  // against an empty one.
  fs::create_directory(folder_);
  EXPECT_EQ(ids(all_profiles(folder_)), baked);
  EXPECT_EQ(profile_by_id(folder_, "neutral"), DjStyleProfile::neutral());
  EXPECT_EQ(profile_by_id(folder_, "nobody"), std::nullopt);
}

TEST_F(Store, SavedProfilesAreListedAfterTheBuiltInOnesAndFoundByTheirOwnId) {
  const auto path = save_profile(folder_, mine("my mix/1"));
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, folder_ / "my_mix_1.json");
  EXPECT_EQ(profile_by_id(folder_, "my mix/1"), mine("my mix/1"));
  // The file is called my_mix_1.json, yet its name is no id: lookup matches the id stored inside.
  EXPECT_EQ(profile_by_id(folder_, "my_mix_1"), std::nullopt);
  auto listed = ids(all_profiles(folder_));
  // Nine built-in profiles plus the saved one, which comes last.
  EXPECT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.back(), "my mix/1");

  // A second save under the same id replaces the file whole.
  DjStyleProfile changed = mine("my mix/1");
  changed.description = "changed";
  ASSERT_TRUE(save_profile(folder_, changed).has_value());
  EXPECT_EQ(profile_by_id(folder_, "my mix/1"), changed);
  EXPECT_EQ(files_in(folder_), std::vector<std::string>{"my_mix_1.json"});  // no temporary file left
}

TEST_F(Store, BuiltInIdsAreRefusedCaseSensitively) {
  EXPECT_EQ(save_profile(folder_, mine("neutral")).error(),
            "id 'neutral' collides with a baked-in profile; pick a different id");
  // The refusal comes before any folder is made, so a rejected save leaves no trace on disk.
  EXPECT_FALSE(fs::exists(folder_));
  // Differs from the built-in id in its first letter's case alone, which is enough to be accepted.
  EXPECT_EQ(save_profile(folder_, mine("Neutral")), folder_ / "Neutral.json");
  EXPECT_EQ(save_profile(folder_, mine("")).error(), "profile id is empty; pick a different id");
}

TEST_F(Store, TheFileIsPrettyPrintedWithItsSchemaVersion) {
  DjStyleProfile p = DjStyleProfile::neutral();
  p.id = "n2";
  // neutral() has no fade range, so one is set to show how a pair is laid out, while preferred_eq
  // stays absent to show the null.
  p.fade_secs_range = std::pair{12.0, 24.0};
  ASSERT_TRUE(save_profile(folder_, p).has_value());
  const std::string text = file_contents(folder_ / "n2.json");
  EXPECT_TRUE(text.starts_with("{\n  \"schema_version\": 1,\n  \"profile\": {\n    \"id\": \"n2\",\n")) << text;
  EXPECT_NE(text.find("\n    \"weights\": {\n      \"bpm\": 0.08,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"fade_secs_range\": [\n      12.0,\n      24.0\n    ],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"preferred_eq\": null,\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n    \"phrase_anchor\": true\n  }\n}")) << text;
}

TEST_F(Store, FilesThatAreNotVersionOneProfilesAreSkipped) {
  ASSERT_TRUE(save_profile(folder_, mine("good")).has_value());
  const std::string good = file_contents(folder_ / "good.json");
  // Swaps the version entry in a copy of the good file; 19 is the length of the text searched for,
  // quotes and space included. The search depends on the pretty-printed spacing: without a match,
  // replace throws.
  const auto with_version = [&](const std::string& version) {
    std::string text = good;
    text.replace(text.find("\"schema_version\": 1"), 19, version);
    return text;
  };
  // The content is valid here and in good.txt, so the name alone must rule both out: the extension
  // has to be .json in lower case.
  write_file(folder_ / "CAPS.JSON", good);
  write_file(folder_ / "v2.json", with_version("\"schema_version\": 2"));
  write_file(folder_ / "none.json", with_version("\"other\": 1"));
  // Half the text is JSON cut off in the middle, as an interrupted write would leave it.
  write_file(folder_ / "broken.json", good.substr(0, good.size() / 2));
  write_file(folder_ / "good.txt", good);
  fs::create_directory(folder_ / "folder.json");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.json").c_str(), 0600), 0);  // would block a plain reader
  EXPECT_EQ(ids(read_all_stored(folder_)), std::vector<std::string>{"good"});
}

TEST_F(Store, AHandPlacedBuiltInIdIsListedButTheBuiltInOneIsFound) {
  ASSERT_TRUE(save_profile(folder_, mine("copy")).has_value());
  std::string text = file_contents(folder_ / "copy.json");
  // save_profile refuses a built-in id, so the stored text is edited instead; 12 is the length of
  // the replaced entry. The file keeps the name copy.json.
  text.replace(text.find("\"id\": \"copy\""), 12, "\"id\": \"smooth_house\"");
  write_file(folder_ / "copy.json", text);
  const auto listed = ids(all_profiles(folder_));
  // The list is not reduced to unique ids: smooth_house stands first as the built-in and last as
  // the stored copy.
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.front(), "smooth_house");
  EXPECT_EQ(listed.back(), "smooth_house");
  // The stored copy is named "Mine", so this equality shows that the built-in one was returned.
  EXPECT_EQ(profile_by_id(folder_, "smooth_house"), DjStyleProfile::smooth_house());
}

TEST_F(Store, IdsThatShareAFileNeverReplaceOrDeleteEachOther) {
  ASSERT_TRUE(save_profile(folder_, mine("my mix/1")).has_value());
  const std::string before = file_contents(folder_ / "my_mix_1.json");
  // Both ids map to my_mix_1.json; the save has to look at the id already in that file before
  // writing.
  EXPECT_EQ(save_profile(folder_, mine("my_mix_1")).error(),
            "id 'my_mix_1' shares its file with the stored profile 'my mix/1'; pick a different id");
  EXPECT_EQ(file_contents(folder_ / "my_mix_1.json"), before);

  // Deleting the other id leaves the file: that profile is not stored.
  EXPECT_TRUE(delete_profile(folder_, "my_mix_1").has_value());
  EXPECT_EQ(file_contents(folder_ / "my_mix_1.json"), before);
  // A file that holds no profile is not deleted either.
  write_file(folder_ / "junk.json", "not json");
  EXPECT_TRUE(delete_profile(folder_, "junk").has_value());
  EXPECT_TRUE(fs::exists(folder_ / "junk.json"));

  EXPECT_TRUE(delete_profile(folder_, "my mix/1").has_value());
  EXPECT_FALSE(fs::exists(folder_ / "my_mix_1.json"));
  EXPECT_EQ(profile_by_id(folder_, "my mix/1"), std::nullopt);
}

TEST_F(Store, DeletingWhatIsNotStoredSucceedsAndChangesNothing) {
  EXPECT_TRUE(delete_profile(folder_, "nobody").has_value());
  EXPECT_TRUE(delete_profile(folder_, "neutral").has_value());
  ASSERT_TRUE(save_profile(folder_, mine("keep")).has_value());
  EXPECT_TRUE(delete_profile(folder_, "nobody").has_value());
  EXPECT_EQ(files_in(folder_), std::vector<std::string>{"keep.json"});
}

TEST_F(Store, AFolderThatCannotBeMadeIsReported) {
  // A regular file stands where a parent folder is needed, so making the folder fails whatever the
  // user's permissions.
  write_file(dir_.path() / "file", "x");
  const auto saved = save_profile(dir_.path() / "file" / "profiles", mine("x"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Not a directory");
}

}  // namespace
}  // namespace engine::dj_profile_store
