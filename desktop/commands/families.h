// The families of commands, each adding its entries to the command table.
// One function per source file of bodies.  The comment above each names
// every command it registers, exactly: a test holds these lists, the page's
// wrappers and the benchmarks' calls to the table, so a renamed command
// fails a test rather than a click.
#pragma once

#include <vector>

#include "desktop/commands/command.h"

namespace desktop::commands {

// analyze_song, get_sections, get_phrase_boundaries.
void add_slot_commands(std::vector<Command>& table);
// app_data_dir, user_home_dir, save_producer_tag.
void add_folder_commands(std::vector<Command>& table);
// get_slot_dna, transcribe_drums_for_slot.
void add_slot_picture_commands(std::vector<Command>& table);
// library_build_section_index, match_sections_library.
void add_section_index_commands(std::vector<Command>& table);
// build_setlist_sequence, render_setlist_to_wav.
void add_setlist_commands(std::vector<Command>& table);
// generate_pad.
void add_pad_commands(std::vector<Command>& table);
// session_new, session_load, session_validate, session_add_track,
// session_insert_phrase, session_insert_section, session_move_block,
// session_delete_block, session_set_block_gain, session_set_block_fades,
// session_set_snap_subdivision, session_add_effect, session_render.
void add_session_commands(std::vector<Command>& table);
// library_add, library_list, get_song_lyrics, library_get_lyrics,
// find_word_matches, find_songs_with_rhyme_matches, find_rhyme_matches,
// library_clear_all, library_prune_missing, get_shared_word.
void add_library_commands(std::vector<Command>& table);
// analyze_lyrics.
void add_lyric_commands(std::vector<Command>& table);
// gen_word_candidates, log_word_preference, extract_word_clip.
void add_word_commands(std::vector<Command>& table);
// generate_crossfade, generate_crossfade_with_profile, render_with_stems,
// stems_status.
void add_crossfade_commands(std::vector<Command>& table);
// get_crossfade_audio, export_audio, export_mp3, export_stems.
void add_export_commands(std::vector<Command>& table);
// learn_dj_profile_from_mix, list_dj_profiles, delete_dj_profile.
void add_profile_commands(std::vector<Command>& table);
// whisper_model_status, whisper_model_status_studio, whisper_model_download,
// whisper_model_download_studio.
void add_model_commands(std::vector<Command>& table);
// search_songs, resolve_playlist, download_song, quick_import,
// import_sample_to_library.
void add_import_commands(std::vector<Command>& table);
// search_phrases, mcp_install_to_claude_desktop.
void add_cloud_commands(std::vector<Command>& table);

}  // namespace desktop::commands
