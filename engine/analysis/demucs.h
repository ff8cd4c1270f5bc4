// The stem separator driver: splits an audio file into stems by running the
// outside program "demucs" at a lower scheduling priority, and keeps the
// stems in a per-user cache keyed by the input's contents, so that each song
// is separated once.  Two modes: two stems (only "vocals.wav" is kept) and
// four stems (drums, bass, vocals, other).
//
// Cache layout: <root>/<key>/{vocals,drums,bass,other}.wav, where <key> is
// the lower-case hexadecimal of the first 8 bytes of the SHA-256 of the
// input's whole contents.  While the separator runs, its own output lies in
// <root>/<key>/htdemucs/<name>/, <name> being the input's file name without
// its last extension ("input" when there is none or it is not UTF-8); that
// folder is removed after a successful run, and before each run so that no
// stem of an earlier, failed run is taken for a new one.  Nothing here ever deletes a
// cached stem.
//
// Thread rules: every function runs on the caller's thread and blocks until
// the child processes it starts have ended (a separation takes minutes).
// Separations of the same content, from any threads or processes, take
// turns on a lock of the key folder, so that one never moves or deletes the
// other's files; the second then finds the first's stems in the cache.  No
// state is kept in memory: the cache on disk is all.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/analysis/demucs_program.h"

namespace engine {

// The four stem files of one input, in this order.  Only names: building
// one does not test that the files exist.
struct StemPaths {
  std::filesystem::path drums;
  std::filesystem::path bass;
  std::filesystem::path vocals;
  std::filesystem::path other;

  bool operator==(const StemPaths&) const = default;
};

namespace demucs {

// The cache root: <cache dir>/corvane/demucs, or a private folder of the
// temp dir without a cache dir (platform/locations).  Creates nothing but
// that private folder; its failure is an Io error.
std::expected<std::filesystem::path, DemucsError> cache_root();

// The 16-character key of the input's contents.  InputNotFound when the
// file cannot be read.
std::expected<std::string, DemucsError> cache_key(const std::filesystem::path& input);
// <root>/<key>/vocals.wav, where a two-stem separation leaves the vocals;
// errors as cache_key and cache_root.
std::expected<std::filesystem::path, DemucsError> cached_vocals_path(const std::filesystem::path& input);
// The StemPaths of <root>/<key> (the vocals of a two-stem separation are
// its vocals); errors as cache_key and cache_root.
std::expected<StemPaths, DemucsError> cached_stem_paths(const std::filesystem::path& input);

// The cached vocals of the input, separating two stems
// ("--two-stems=vocals" "--out" <key folder> <absolute input>) when the
// cache has no non-empty vocals.wav, or always with force.  The cache is
// looked at before the separator is, so cached stems serve without it.
// Errors: InputNotFound (NotAvailable instead when the separator is missing
// too); NotAvailable; Io for a folder or move that fails; RunFailed with the
// start error's text, "demucs exited with status {}", or "demucs ran but
// vocals.wav not at {}" (the path looked at).
std::expected<std::filesystem::path, DemucsError> separate_vocals(const std::filesystem::path& input, bool force);

// The four cached stems of the input, separating ("--out" <key folder>
// <absolute input>) unless all four are in the cache and not empty, or
// always with force.  Errors as separate_vocals, with "demucs ran but {} not
// produced" (the missing file) in place of the vocals text; stems moved
// before such a failure stay moved.
std::expected<StemPaths, DemucsError> separate_to_stems(const std::filesystem::path& input, bool force);

// The same without force; a failure prints "[demucs] separation failed: {}"
// or "[demucs] 4-stem separation failed: {}" (the error's text) and a line
// end to standard error, but for NotAvailable, and gives nothing.
std::optional<std::filesystem::path> try_separate_vocals(const std::filesystem::path& input);
std::optional<StemPaths> try_separate_to_stems(const std::filesystem::path& input);

}  // namespace demucs
}  // namespace engine
