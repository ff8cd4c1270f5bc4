// The command table against the page's list of commands and argument keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "tests/desktop/commands/command_calls.h"

namespace {

using desktop::commands::KeyInfo;

// One command as the page calls it. The order of the keys matters, since the test compares them
// with the table's as a sequence.
struct Listed {
  const char* name;
  // The flag is true for a key that may be left out: extract_word_clip needs slot and startSecs,
  // while durationSecs is optional.
  std::vector<KeyInfo> keys;  // top-level keys in order; optional ones marked
};

// Every command the page may call, with its keys.
const std::vector<Listed>& page_commands() {
  // Built once on first use and kept until the program ends, so the pointers that listed() hands
  // out stay valid. A command added to or removed from the table needs the same change here, and
  // in the count of 62 below.
  static const std::vector<Listed> kList = {
      {"analyze_song", {{"path", false}, {"slot", false}}},
      {"get_sections", {{"slot", false}}},
      {"get_phrase_boundaries", {{"slot", false}}},
      {"get_slot_dna", {{"slot", false}}},
      {"transcribe_drums_for_slot", {{"slot", false}, {"stepsPerBar", false}}},
      {"extract_word_clip", {{"slot", false}, {"startSecs", false}, {"durationSecs", true}}},
      {"stems_status", {}},
      {"library_build_section_index", {{"force", false}}},
      {"match_sections_library", {{"slot", false}, {"sectionIndex", false}, {"maxResults", false}}},
      {"generate_crossfade", {{"options", false}}},
      {"generate_crossfade_with_profile", {{"options", false}, {"profileId", false}}},
      {"render_with_stems", {{"options", false}}},
      {"get_crossfade_audio", {}},
      {"export_audio", {{"path", false}}},
      {"export_mp3", {{"path", false}}},
      {"export_stems", {{"dir", false}}},
      {"build_setlist_sequence", {{"songIds", false}, {"profileId", true}, {"maxOptionsPerPair", false}}},
      {"render_setlist_to_wav", {{"songIds", false}, {"picks", false}, {"outPath", false}}},
      {"learn_dj_profile_from_mix",
       {{"mixPath", false}, {"markers", false}, {"profileId", false}, {"profileName", false}}},
      {"list_dj_profiles", {}},
      {"delete_dj_profile", {{"profileId", false}}},
      {"analyze_lyrics", {{"slot", false}, {"songId", true}}},
      {"gen_word_candidates",
       {{"songId", false}, {"word", false}, {"rawTimeSecs", false}, {"preSecs", true}, {"postSecs", true}}},
      {"log_word_preference", {{"choice", false}}},
      {"library_add", {{"slot", false}, {"title", false}, {"path", false}, {"source", false}}},
      {"library_list", {}},
      {"get_song_lyrics", {{"songId", false}}},
      {"library_get_lyrics", {{"songId", false}}},
      {"find_word_matches", {{"songId", false}}},
      {"find_songs_with_rhyme_matches", {{"songId", false}}},
      {"find_rhyme_matches", {{"word", false}, {"excludeSongId", true}}},
      {"library_clear_all", {}},
      {"library_prune_missing", {}},
      {"get_shared_word", {{"songIdA", false}, {"songIdB", false}, {"nearSecs", false}}},
      {"app_data_dir", {}},
      {"user_home_dir", {}},
      {"save_producer_tag", {{"samples", false}, {"sampleRate", false}}},
      {"generate_pad", {{"rootNote", false}, {"chordType", false}, {"durationSecs", false}, {"timbre", false}}},
      {"search_songs", {{"query", false}, {"maxResults", true}}},
      {"resolve_playlist", {{"url", false}}},
      {"download_song", {{"url", false}}},
      {"quick_import", {{"path", false}}},
      {"import_sample_to_library", {{"path", false}}},
      {"search_phrases", {{"phrase", false}, {"limit", true}}},
      {"mcp_install_to_claude_desktop", {}},
      {"whisper_model_status", {}},
      {"whisper_model_status_studio", {}},
      {"whisper_model_download", {}},
      {"whisper_model_download_studio", {}},
      {"session_new", {{"path", false}, {"title", false}, {"bpm", true}, {"bars", true}, {"sampleRate", true}}},
      {"session_load", {{"path", false}}},
      {"session_validate", {{"sessionPath", false}}},
      {"session_add_track", {{"path", false}, {"name", false}}},
      {"session_insert_phrase",
       {{"path", false}, {"trackId", false}, {"text", false}, {"atSecs", false}, {"preferSongId", true}}},
      {"session_insert_section",
       {{"path", false},
        {"trackId", false},
        {"songId", false},
        {"sourceStartSecs", false},
        {"sourceEndSecs", false},
        {"atSessionSecs", false}}},
      {"session_move_block", {{"path", false}, {"blockId", false}, {"newStartSecs", false}}},
      {"session_delete_block", {{"path", false}, {"blockId", false}}},
      {"session_set_block_gain", {{"path", false}, {"blockId", false}, {"gain", false}}},
      {"session_set_block_fades", {{"path", false}, {"blockId", false}, {"fadeInSecs", false}, {"fadeOutSecs", false}}},
      {"session_set_snap_subdivision", {{"path", false}, {"subdivision", true}}},
      {"session_add_effect", {{"path", false}, {"target", false}, {"kind", false}, {"params", false}}},
      {"session_render", {{"sessionPath", false}, {"outPath", false}}},
  };
  return kList;
}

// The string_view on the left makes this compare text and not addresses. An unknown name gives
// nullptr, which the caller has to check before it reads the keys.
const Listed* listed(std::string_view name) {
  for (const auto& l : page_commands()) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

TEST(CommandTable, ThePageListHasSixtyTwoNamesOfTenToThirtyOneBytes) {
  // A set drops repeats, so 62 entries mean 62 different names; a name listed twice would count
  // once.
  std::set<std::string> names;
  for (const auto& l : page_commands()) {
    names.insert(l.name);
    const auto n = std::string_view(l.name).size();
    // The bounds are met exactly: export_mp3 has 10 bytes and generate_crossfade_with_profile has
    // 31. A shorter or longer new name has to move them.
    EXPECT_TRUE(n >= 10 && n <= 31) << l.name;
  }
  EXPECT_EQ(names.size(), 62u);
}

// Checks both directions, as neither is enough alone. The first loop finds table entries that the
// page does not list or whose keys differ; the second finds page commands that the table lacks.
TEST(CommandTable, TheTableHoldsExactlyThePageCommandsWithTheirKeys) {
  const auto table = desktop::commands::build_command_table();
  // Holds views of the names and no copies, so the table has to stay in scope for as long as this
  // set is used.
  std::set<std::string_view> seen;
  for (const auto& c : table) {
    // insert() reports false when the name is already there, which catches a second registration
    // that a plain lookup by name would hide.
    EXPECT_TRUE(seen.insert(c.name).second) << "registered twice: " << c.name;
    const Listed* l = listed(c.name);
    // Stops the test here because the next line reads through the pointer.
    ASSERT_NE(l, nullptr) << "not a page command: " << c.name;
    // Vectors compare element by element, so swapped keys fail as well as missing ones.
    EXPECT_EQ(c.keys, l->keys) << c.name;
  }
  // And every page command is registered.
  for (const auto& l : page_commands()) EXPECT_TRUE(seen.contains(l.name)) << "not registered: " << l.name;
  // Twenty names written out apart from the page list. Renaming one of them in both the list and
  // the table would satisfy the loops above but still fail here.
  for (const char* name :
       {"analyze_song",       "get_sections",        "get_phrase_boundaries", "app_data_dir",
        "user_home_dir",      "save_producer_tag",   "library_add",           "library_list",
        "get_song_lyrics",    "library_get_lyrics",  "find_word_matches",     "find_songs_with_rhyme_matches",
        "find_rhyme_matches", "library_clear_all",   "library_prune_missing", "get_shared_word",
        "analyze_lyrics",     "gen_word_candidates", "log_word_preference",   "extract_word_clip"}) {
    EXPECT_TRUE(seen.contains(name)) << name;
  }
}

// The body reads its keys in the listed order: without arguments it stops at
// its first required key.
TEST(CommandTable, EachCommandWithRequiredKeysStopsAtTheFirst) {
  // Built without a library on purpose: library commands such as get_song_lyrics must still
  // complain about the missing key, so reading the arguments has to come before the look at the
  // library.
  desktop::commands::CommandHost host(std::nullopt);
  for (const auto& c : host.table()) {
    // Optional keys are passed over, because leaving them out is no error.
    const auto first = std::ranges::find_if(c.keys, [](const KeyInfo& k) { return !k.optional; });
    // Commands with no required key are not called at all. An empty object is a complete argument
    // for them, so calling them would really run such commands as library_clear_all or
    // whisper_model_download.
    if (first == c.keys.end()) continue;
    const std::string name(c.name);
    const std::string key(first->name);
    // For export_mp3 the whole text is "err: invalid args `path` for command `export_mp3`: command
    // export_mp3 missing required key path". The key and the command each appear twice, so a body
    // that reads its keys in another order names the wrong one and fails.
    EXPECT_EQ(
        commandtest::shown(commandtest::call(host, c.name, "{}")),
        "err: invalid args `" + key + "` for command `" + name + "`: command " + name + " missing required key " + key);
  }
}

}  // namespace
