// corvane-fuzz-seeds DIR: writes the first inputs of the fuzz targets that
// read the program's own files, each made by the program's own writer so
// that the seeds keep to the formats as they are:
//   DIR/session   session documents (one with every kind of record, one
//                 empty), as the session commands write them;
//   DIR/profile   the nine built-in profiles as the profile store writes
//                 its files;
//   DIR/sections  section index files, as the section cache writes them.
// Each folder is read back with the program's reader of such files.  Exits
// 1, saying why, when a file cannot be written or a reader refuses one.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/mixing/dj_profile_store.h"
#include "engine/mixing/section_cache.h"
#include "platform/atomic_file.h"
#include "platform/json.h"
#include "session/files.h"
#include "session/model.h"
#include "session/ops.h"

namespace {

namespace fs = std::filesystem;

bool write(const fs::path& folder, const std::string& name, const std::string& text) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const auto written = platform::replace_file(folder / name, text);
  if (!written) std::fprintf(stderr, "%s: %s\n", (folder / name).c_str(), written.error().c_str());
  return written.has_value();
}

// A session with a track of a phrase, a song range and effects of every
// parameter kind, a muted track, and master effects.
session::LyricSession full_session() {
  auto s = session::ops::create("Seed", 124.0, 8, 44100, "desktop", std::nullopt);
  s.snap_subdivision = 16;
  const std::string lead = session::ops::add_track(s, "Lead");
  const auto range = session::ops::insert_section(s, lead, 7, 12.5, 16.0, 2.0);
  if (range) {
    session::ops::add_effect(s, session::ops::EffectTarget::block(*range), "gain", {{"db", -3.0}});
    session::ops::set_block_gain(s, *range, 0.8f);
  }
  s.tracks.front().blocks.push_back(session::LyricBlock{"block:seed",
                                                        6.0,
                                                        1.25,
                                                        {3, 40.0, 41.25},
                                                        {{"love", 0.0, 0.5}, {"you", 0.6, 1.2}},
                                                        1.0f,
                                                        0.0f,
                                                        1.0f,
                                                        0.01,
                                                        0.05});
  session::ops::add_effect(s, session::ops::EffectTarget::track(lead), "reverb",
                           {{"mix", 0.3}, {"bypass", false}, {"mode", std::string("hall")}});
  const std::string muted = session::ops::add_track(s, "Muted");
  s.tracks.back().mute = true;
  session::ops::insert_section(s, muted, 9, 0.0, 4.0, 0.0);
  session::ops::add_effect(s, session::ops::EffectTarget::master(), "limiter", {{"ceiling_db", -1.0}});
  session::ops::update_duration(s);
  return s;
}

engine::SongIndex index_of(std::int64_t id, std::size_t sections) {
  engine::SongIndex index;
  index.id = id;
  index.bpm_value = 126.0;
  index.bpm_confidence = 0.82;
  index.pitch_class = 9;
  index.mode = 1;
  index.key_confidence = 0.64;
  for (std::size_t i = 0; i < sections; ++i) {
    const auto kind = static_cast<engine::beat_grid::SectionKind>(i % 6);
    const double bar = 60.0 / 126.0 * 4.0;
    index.sections.push_back({kind, 8 * i, 8 * (i + 1), bar * 8 * i, bar * 8 * (i + 1), 0.1 * i, 0.5 + 0.05 * i});
  }
  return index;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  bool ok = true;
  const auto full = full_session().to_json();
  const auto empty = session::ops::create("", std::nullopt, std::nullopt, 48000, std::nullopt, std::nullopt).to_json();
  ok = full && empty && write(dir / "session", "full.json", *full) && write(dir / "session", "empty.json", *empty);
  for (const auto& profile : engine::dj_profile::baked_profiles()) {
    const engine::dj_profile_store::StoredProfile stored{1, profile};
    ok = ok && write(dir / "profile", profile.id + ".json", platform::json::to_pretty_text(stored));
  }
  ok = ok && write(dir / "sections", "1.json", platform::json::to_pretty_text(index_of(1, 6))) &&
       write(dir / "sections", "2.json", platform::json::to_pretty_text(index_of(2, 0)));
  if (!ok) return 1;
  // Seeds the readers refuse would start the fuzzer far from what they read.
  const bool read_back = session::read_session(dir / "session" / "full.json") &&
                         session::read_session(dir / "session" / "empty.json") &&
                         engine::dj_profile_store::read_all_stored(dir / "profile").size() ==
                             engine::dj_profile::baked_profiles().size() &&
                         engine::section_cache::read_all_indexes(dir / "sections").size() == 2;
  if (!read_back) std::fprintf(stderr, "the readers refuse a seed\n");
  return read_back ? 0 : 1;
}
