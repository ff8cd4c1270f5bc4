// The stem cache: the key folder of an input's contents, the lock that
// makes separations of one content take turns, and the moves that bring the
// separator's output into the cache.
#include "engine/analysis/demucs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "platform/locations.h"
#include "platform/sha256.h"
#include "platform/unicode.h"

namespace engine::demucs {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kKeyBytes = 8;
constexpr const char* kSeparatorFolder = "htdemucs";

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool non_empty_file(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return !ec && size > 0;
}

// The folder in which the separator leaves the stems of input.
std::string output_name(const fs::path& input) {
  const std::string stem = input.stem().string();
  if (stem.empty() || !platform::unicode::is_valid_utf8(stem)) return "input";
  return stem;
}

std::expected<fs::path, DemucsError> key_folder(const fs::path& input) {
  auto root = cache_root();
  if (!root) return std::unexpected(root.error());
  auto key = cache_key(input);
  if (!key) return std::unexpected(key.error());
  return *root / *key;
}

StemPaths stems_in(const fs::path& folder) {
  return {folder / "drums.wav", folder / "bass.wav", folder / "vocals.wav", folder / "other.wav"};
}

bool all_present(const StemPaths& stems) {
  return non_empty_file(stems.drums) && non_empty_file(stems.bass) && non_empty_file(stems.vocals) &&
         non_empty_file(stems.other);
}

// Holds the lock of one key folder: separations of one content take turns.
// flock on the folder's own descriptor excludes other descriptors of it in
// this process as well as in others, and the kernel drops it if we die.
class KeyLock {
 public:
  static std::expected<KeyLock, DemucsError> take(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(DemucsError(DemucsErrorKind::Io, std::strerror(errno)));
    if (const int cause = platform::lock_exclusive(fd); cause != 0) {
      ::close(fd);
      return std::unexpected(DemucsError(DemucsErrorKind::Io, std::strerror(cause)));
    }
    return KeyLock(fd);
  }
  KeyLock(KeyLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  KeyLock(const KeyLock&) = delete;
  ~KeyLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  explicit KeyLock(int fd) : fd_(fd) {}
  int fd_;
};

// What separate_* share up to the run: the absolute input, its key folder
// and, when the separator is to run, the key's lock (the folder then
// exists).  `cached` tells whether the cache answers: it is asked before the
// separator is looked for, so cached stems serve without it.
struct Prepared {
  fs::path input;
  fs::path folder;
  std::optional<KeyLock> lock;
};

template <class Cached>
std::expected<Prepared, DemucsError> prepare(const fs::path& given, bool force, Cached cached) {
  // The separator gets the input by an absolute name, as it runs in a
  // working folder of its own choosing.
  std::error_code absolute_error;
  fs::path input = fs::absolute(given, absolute_error);
  Prepared p{absolute_error ? given : std::move(input), {}, std::nullopt};
  std::expected<fs::path, DemucsError> folder =
      file_exists(p.input) ? key_folder(p.input)
                           : std::unexpected(DemucsError(DemucsErrorKind::InputNotFound, given.string()));
  if (!folder && folder.error().kind() == DemucsError::Kind::InputNotFound) {
    // An input that cannot be read cannot hit the cache; a missing separator
    // is the first thing to tell then.
    if (!is_available()) return std::unexpected(DemucsError(DemucsErrorKind::NotAvailable, {}));
    return std::unexpected(DemucsError(DemucsErrorKind::InputNotFound, given.string()));
  }
  if (!folder) return std::unexpected(folder.error());
  p.folder = *folder;
  if (!force && cached(p.folder)) return p;
  if (!is_available()) return std::unexpected(DemucsError(DemucsErrorKind::NotAvailable, {}));
  std::error_code ec;
  fs::create_directories(p.folder, ec);
  if (ec) return std::unexpected(DemucsError(DemucsErrorKind::Io, ec.message()));
  auto lock = KeyLock::take(p.folder);
  if (!lock) return std::unexpected(lock.error());
  p.lock.emplace(std::move(*lock));
  return p;
}

void remove_separator_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder / kSeparatorFolder, ignored);
}

// Runs the separator into key_folder.  Output an earlier run left there (a
// failed or killed one) is removed first, so that only this run's stems can
// be taken for it.
std::expected<void, DemucsError> run_separator(const fs::path& key_folder, const std::vector<std::string>& args) {
  remove_separator_folder(key_folder);
  return run_demucs(args);
}

std::expected<void, DemucsError> move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(DemucsError(DemucsErrorKind::Io, ec.message()));
  return {};
}

}  // namespace

std::expected<fs::path, DemucsError> cache_root() {
  auto folder = platform::locations::stem_cache_folder();
  if (!folder) return std::unexpected(DemucsError(DemucsErrorKind::Io, folder.error()));
  return *folder;
}

std::expected<std::string, DemucsError> cache_key(const fs::path& input) {
  const auto digest = platform::sha256_file(input);
  if (!digest) return std::unexpected(DemucsError(DemucsErrorKind::InputNotFound, input.string()));
  return platform::to_hex(std::span(digest->data(), kKeyBytes));
}

std::expected<fs::path, DemucsError> cached_vocals_path(const fs::path& input) {
  auto folder = key_folder(input);
  if (!folder) return std::unexpected(folder.error());
  return *folder / "vocals.wav";
}

std::expected<StemPaths, DemucsError> cached_stem_paths(const fs::path& input) {
  auto folder = key_folder(input);
  if (!folder) return std::unexpected(folder.error());
  return stems_in(*folder);
}

std::expected<fs::path, DemucsError> separate_vocals(const fs::path& input, bool force) {
  const auto cached = [](const fs::path& folder) { return non_empty_file(folder / "vocals.wav"); };
  auto p = prepare(input, force, cached);
  if (!p) return std::unexpected(p.error());
  const fs::path vocals = p->folder / "vocals.wav";
  if (!p->lock || (!force && cached(p->folder))) return vocals;

  if (auto run = run_separator(p->folder, {"--two-stems=vocals", "--out", p->folder.string(), p->input.string()});
      !run) {
    return std::unexpected(run.error());
  }
  const fs::path produced = p->folder / kSeparatorFolder / output_name(p->input) / "vocals.wav";
  if (!file_exists(produced))
    return std::unexpected(
        DemucsError(DemucsErrorKind::RunFailed, "demucs ran but vocals.wav not at " + produced.string()));
  if (auto moved = move(produced, vocals); !moved) return std::unexpected(moved.error());
  remove_separator_folder(p->folder);
  return vocals;
}

std::expected<StemPaths, DemucsError> separate_to_stems(const fs::path& input, bool force) {
  const auto cached = [](const fs::path& folder) { return all_present(stems_in(folder)); };
  auto p = prepare(input, force, cached);
  if (!p) return std::unexpected(p.error());
  const StemPaths stems = stems_in(p->folder);
  if (!p->lock || (!force && cached(p->folder))) return stems;

  if (auto run = run_separator(p->folder, {"--out", p->folder.string(), p->input.string()}); !run) {
    return std::unexpected(run.error());
  }
  const fs::path produced = p->folder / kSeparatorFolder / output_name(p->input);
  for (const fs::path* target : {&stems.drums, &stems.bass, &stems.vocals, &stems.other}) {
    const fs::path file = produced / target->filename();
    if (!file_exists(file))
      return std::unexpected(
          DemucsError(DemucsErrorKind::RunFailed, "demucs ran but " + file.string() + " not produced"));
    if (auto moved = move(file, *target); !moved) return std::unexpected(moved.error());
  }
  remove_separator_folder(p->folder);
  return stems;
}

std::optional<fs::path> try_separate_vocals(const fs::path& input) {
  auto vocals = separate_vocals(input, false);
  if (vocals) return *vocals;
  if (vocals.error().kind() != DemucsError::Kind::NotAvailable) {
    std::fprintf(stderr, "[demucs] separation failed: %s\n", vocals.error().text().c_str());
  }
  return std::nullopt;
}

std::optional<StemPaths> try_separate_to_stems(const fs::path& input) {
  auto stems = separate_to_stems(input, false);
  if (stems) return *stems;
  if (stems.error().kind() != DemucsError::Kind::NotAvailable) {
    std::fprintf(stderr, "[demucs] 4-stem separation failed: %s\n", stems.error().text().c_str());
  }
  return std::nullopt;
}

}  // namespace engine::demucs
