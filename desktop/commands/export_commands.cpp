// The preview and export commands: get_crossfade_audio (the 16-bit preview
// the page plays), export_audio (a 32-bit float WAV), export_mp3 (through
// the encoder) and export_stems (the four stems of both songs).
//
// Files are written from a reference to the last crossfade taken under its
// lock, never a copy of its channels: the result is immutable, so a render
// finishing meanwhile replaces the reference and changes no file being
// written.
// Every file is written to a temporary name in its folder and renamed over
// the target when whole (platform::AtomicFile), so a reader such as the
// page's player never meets half a file; the MP3 too, copied there from the
// encoder's private folder.  No export replaces the song library or any
// of its songs (ProtectedFiles), and each names its folder for the next
// start-up's sweep of what a killed write leaves (output_folders).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/exports.h"
#include "desktop/commands/families.h"
#include "desktop/commands/output_folders.h"
#include "desktop/commands/protected_files.h"
#include "engine/analysis/demucs.h"
#include "engine/mixing/wav_stereo.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/locations.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/unicode.h"
#include "platform/wav.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoCrossfade = "No crossfade generated yet";
constexpr const char* kNoMix = "No mix generated yet";
constexpr const char* kNoEncoder = "ffmpeg not found — install it, or export WAV instead";
constexpr const char* kWorkerPrefix = "thread: ";
// Frames converted per write of the preview.
constexpr std::size_t kBlockFrames = 16384;

std::string shown(const fs::path& path) { return platform::unicode::printable(path.native()); }

Answer get_crossfade_audio(const CommandContext& ctx) {
  const SharedCrossfade mix = take_crossfade(ctx.state);
  if (!mix) return std::unexpected(std::string(kNoCrossfade));
  const auto folder = platform::locations::preview_folder();
  if (!folder) return std::unexpected("WAV write error: " + folder.error());
  std::error_code ignored;  // a folder that cannot be made fails the create below
  fs::create_directories(*folder, ignored);
  const fs::path path = *folder / "preview.wav";
  auto wav = platform::WavWriter::create(path, 2, mix->sample_rate, platform::WavFormat::Pcm16);
  if (!wav) return std::unexpected("WAV write error: " + wav.error());
  const std::size_t frames = std::min(mix->left.size(), mix->right.size());
  std::vector<std::int16_t> block(2 * std::min(frames, kBlockFrames));
  for (std::size_t start = 0; start < frames; start += kBlockFrames) {
    const std::size_t count = std::min(kBlockFrames, frames - start);
    for (std::size_t i = 0; i < count; ++i) {
      block[2 * i] = preview_sample(mix->left[start + i]);
      block[2 * i + 1] = preview_sample(mix->right[start + i]);
    }
    if (auto w = wav->write(std::span<const std::int16_t>(block.data(), 2 * count)); !w) {
      return std::unexpected(std::move(w.error()));
    }
  }
  if (auto f = wav->finish(); !f) return std::unexpected(std::move(f.error()));
  return platform::json::path_text(path);
}

// The path is used as given: no folder made, no extension added.
Answer export_audio(const CommandContext& ctx, fs::path path) {
  const SharedCrossfade mix = take_crossfade(ctx.state);
  if (!mix) return std::unexpected(std::string(kNoCrossfade));
  if (auto refused = ProtectedFiles::of_state(ctx.state).clear_for_writing("path", path); !refused) {
    return std::unexpected(refused.error());
  }
  if (auto w = engine::crossfade::write_wav_stereo(path, mix->left, mix->right, mix->sample_rate); !w) {
    return std::unexpected("Export error: " + w.error());
  }
  return platform::json::text("Saved to " + shown(path));
}

// A private folder of the temp dir (mode 0700, unguessable name) holding
// the WAV that one MP3 export hands the encoder and the MP3 the encoder
// writes; removed with its contents when the export ends, whatever the
// outcome.  Each export has its own, so two exports at once never encode
// each other's audio; its name holds the process id, so that the folders a
// killed run left behind are known and removed by the next export or
// start-up.
class ExportScratch {
 public:
  static std::expected<ExportScratch, std::string> create() {
    platform::remove_ended_runs_temp_dirs(kExportScratchPrefix);
    auto folder = platform::make_private_temp_dir(platform::run_temp_prefix(kExportScratchPrefix));
    if (!folder) return std::unexpected(std::move(folder.error()));
    ExportScratch scratch(std::move(*folder));
    // Made first with mode 0600, so the WAV written over it keeps that mode.
    const int fd = ::open(scratch.wav().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    ::close(fd);
    return scratch;
  }
  ExportScratch(ExportScratch&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}
  ExportScratch& operator=(ExportScratch&&) = delete;
  ~ExportScratch() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  fs::path wav() const { return folder_ / (kExportScratchPrefix + std::to_string(::getpid()) + ".wav"); }
  // The encoder's output: a name of the private folder, which nobody else
  // can enter, with the extension that tells the encoder the format.
  fs::path mp3() const { return folder_ / "encoded.mp3"; }

 private:
  explicit ExportScratch(fs::path folder) : folder_(std::move(folder)) {}
  fs::path folder_;
};

// Copies the file at from to `to`, replacing it whole (never half a stem at
// `to`, a link there replaced rather than followed).  Errors: the system's
// text.
std::expected<void, std::string> copy_whole(const fs::path& from, const fs::path& to) {
  auto source = platform::open_regular_file(from);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = platform::AtomicFile::create(to);
  if (!target) return std::unexpected(std::move(target.error()));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(source->get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (n == 0) break;
    if (auto w = target->write(buffer.data(), static_cast<std::size_t>(n)); !w) return w;
  }
  return target->commit();
}

// The encoder writes into the scratch folder, never at the target, and is
// killed with the program; only an encode that exits 0 without an error
// line is copied over the target, whole (a link or FIFO there replaced, not
// followed or opened).  The encoder exits 0 even when its writes failed (a
// full disk), and then says so on standard error: such an encode failed.
Answer export_mp3(const CommandContext& ctx, fs::path path) {
  const SharedCrossfade mix = take_crossfade(ctx.state);
  if (!mix) return std::unexpected(std::string(kNoMix));
  if (auto refused = ProtectedFiles::of_state(ctx.state).check("path", path); !refused) {
    return std::unexpected(refused.error());
  }
  const auto encoder = find_ffmpeg();
  if (!encoder) return std::unexpected(std::string(kNoEncoder));
  auto scratch = ExportScratch::create();
  if (!scratch) return std::unexpected("temp wav: " + scratch.error());
  if (auto w = engine::crossfade::write_wav_stereo(scratch->wav(), mix->left, mix->right, mix->sample_rate); !w) {
    return std::unexpected("temp wav: " + w.error());
  }
  auto argv = mp3_encoder_argv(*encoder, scratch->wav(), scratch->mp3());
  if (!argv) return std::unexpected("ffmpeg launch failed: " + argv.error());
  auto ran = await_blocking(ctx, kWorkerPrefix, [argv = std::move(*argv)] {
    platform::ProcessOptions options;
    options.stdout_mode = platform::Output::Discard;
    options.stderr_mode = platform::Output::Capture;
    options.end_with_parent = true;
    return platform::run_process(argv, options);
  });
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (!*ran) return std::unexpected("ffmpeg launch failed: " + ran->error());
  if (!(*ran)->success() || !(*ran)->stderr_text.empty()) {
    return std::unexpected(std::string("ffmpeg mp3 encode failed"));
  }
  remember_output_folder(path.parent_path());
  if (auto placed = copy_whole(scratch->mp3(), path); !placed)
    return std::unexpected("Export error: " + placed.error());
  return platform::json::text("Saved to " + shown(path));
}

// The stems of one song as their files in the chosen folder are named.
struct StemFile {
  const char* name;
  fs::path engine::StemPaths::*source;
};
constexpr std::array<StemFile, 4> kStemFiles{{{"drums", &engine::StemPaths::drums},
                                              {"bass", &engine::StemPaths::bass},
                                              {"vocals", &engine::StemPaths::vocals},
                                              {"melody", &engine::StemPaths::other}}};

// The file of one stem of the song labelled label in dir: <label>-<stem>.wav.
fs::path stem_file(const fs::path& dir, const std::string& label, const StemFile& stem) {
  return dir / (label + "-" + stem.name + ".wav");
}

// Refuses the song's stem file that is one of the kept files: "copy
// {label}-{stem}: " and the refusal.
std::expected<void, std::string> check_stem_file(const ProtectedFiles& kept, const fs::path& dir,
                                                 const std::string& label, const StemFile& stem) {
  if (auto refused = kept.check("the stem file", stem_file(dir, label, stem)); !refused) {
    return std::unexpected("copy " + label + "-" + stem.name + ": " + refused.error());
  }
  return {};
}

// Separates (or finds in the cache) the song's stems and copies them into
// dir as <label>-<stem>.wav, each checked again when it is copied: a song
// may have come into the library during the separation.
std::expected<void, std::string> export_song_stems(const engine::SongAnalysis& song, const std::string& label,
                                                   const fs::path& dir, const ProtectedFiles& kept) {
  if (!song.source_path) return std::unexpected(std::string("song missing source path"));
  const auto stems = engine::demucs::separate_to_stems(*song.source_path, false);
  if (!stems) return std::unexpected("demucs: " + stems.error().text());
  for (const auto& stem : kStemFiles) {
    if (auto refused = check_stem_file(kept, dir, label, stem); !refused) return refused;
    if (auto copied = copy_whole((*stems).*stem.source, stem_file(dir, label, stem)); !copied) {
      return std::unexpected("copy " + label + "-" + stem.name + ": " + copied.error());
    }
  }
  return {};
}

// Files already copied stay when a later step fails.  The folder and the
// eight files are checked before anything is made or separated: a folder
// named as a file of the library would stop the library from opening.
Answer export_stems(const CommandContext& ctx, fs::path dir) {
  auto songs = read_songs_a_b(ctx.state);
  if (!songs) return std::unexpected(std::move(songs.error()));
  ProtectedFiles kept = ProtectedFiles::of_state(ctx.state);
  if (auto refused = kept.check("dir", dir); !refused) return std::unexpected(refused.error());
  for (const char* label : {"A", "B"}) {
    for (const auto& stem : kStemFiles) {
      if (auto refused = check_stem_file(kept, dir, label, stem); !refused) return std::unexpected(refused.error());
    }
  }
  remember_output_folder(dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("mkdir: " + ec.message());
  auto done =
      await_blocking(ctx, kWorkerPrefix, [a = songs->a, b = songs->b, dir = std::move(dir), kept = std::move(kept)] {
        auto first = export_song_stems(*a, "A", dir, kept);
        return first ? export_song_stems(*b, "B", dir, kept) : first;
      });
  if (!done) return std::unexpected(std::move(done.error()));
  if (!*done) return std::unexpected(std::move(done->error()));
  return Json(std::uint32_t{2 * kStemFiles.size()});
}

}  // namespace

std::optional<fs::path> find_ffmpeg() {
  platform::ProcessOptions quiet;
  quiet.stdout_mode = platform::Output::Discard;
  quiet.stderr_mode = platform::Output::Discard;
  if (const auto r = platform::run_process({"ffmpeg", "-version"}, quiet); r && r->success()) return fs::path("ffmpeg");
  for (const char* candidate : {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"}) {
    struct stat metadata {};
    if (::stat(candidate, &metadata) == 0) return fs::path(candidate);
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> mp3_encoder_argv(const fs::path& encoder, const fs::path& wav,
                                                                      const fs::path& out) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(out, ec);
  if (ec) return std::unexpected(ec.message());
  return std::vector<std::string>{
      encoder.string(),           "-v", "error", "-y", "-i", wav.string(), "-codec:a", "libmp3lame", "-q:a", "2",
      "file:" + absolute.string()};
}

void add_export_commands(std::vector<Command>& table) {
  table.push_back(command("get_crossfade_audio", get_crossfade_audio));
  table.push_back(command("export_audio", export_audio, Key<fs::path>{"path"}));
  table.push_back(command("export_mp3", export_mp3, Key<fs::path>{"path"}));
  table.push_back(command("export_stems", export_stems, Key<fs::path>{"dir"}));
}

}  // namespace desktop::commands
