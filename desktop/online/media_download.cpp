#include "desktop/online/media_download.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "desktop/online/program_output.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace desktop::online::importer {
namespace {

constexpr std::string_view kListingFailed = "Playlist listing failed";
constexpr std::string_view kDownloadFailed = "yt-dlp failed";
constexpr double kConvertingPercent = 95.0;
constexpr double kDonePercent = 100.0;
// The file name: the title cut to 200 bytes (whole characters), so that the
// name with its id and the downloader's temporary endings stays within a
// file system's 255, and the media id, so that two songs of one title never
// share a file.  The downloader makes both fields safe names ("/" and NUL
// replaced).  The folder is the child's working directory, never part of
// the template: a "%" or "$" in it stays literal.
constexpr std::string_view kOutputTemplate = "%(title).200B [%(id)s].%(ext)s";
// Songs of one name in the folder, the first and those numbered " (2)" on.
constexpr int kMostSameNames = 1000;

// The domains that name a download's source, first match wins.
struct SourceDomain {
  std::string_view domain;
  std::string_view source;
};
constexpr SourceDomain kSourceDomains[] = {{"youtube.com", "youtube"},
                                           {"youtu.be", "youtube"},
                                           {"soundcloud.com", "soundcloud"},
                                           {"spotify.com", "spotify"},
                                           {"music.apple.com", "apple_music"}};

// The fixed text of a failed run, then the downloader's own last error
// line, cut as any quoted text, so that the page can tell being offline
// from an address that is not found.
std::string failure_text(std::string_view fixed, std::string_view last_error_line) {
  if (last_error_line.empty()) return std::string(fixed);
  return std::string(fixed) + ": " + platform::unicode::excerpt(last_error_line);
}

// A path the downloader printed: relative ones lie in the folder it ran in.
std::string in_folder(const std::string& printed, const std::filesystem::path& folder) {
  return printed.starts_with('/') ? printed : (folder / printed).string();
}

// The working folders' names: this prefix and the six characters mkdtemp
// puts in place of its X's.
constexpr std::string_view kFolderPrefix = ".download-";
constexpr std::size_t kFolderUniqueLength = 6;

// Whether name is one that mkdtemp makes from kFolderPrefix and six X's.
bool is_download_folder_name(std::string_view name) {
  if (!name.starts_with(kFolderPrefix) || name.size() != kFolderPrefix.size() + kFolderUniqueLength) return false;
  return std::all_of(name.begin() + kFolderPrefix.size(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The folder one download runs in: new, private and inside out_dir (so its
// file moves into out_dir by a rename), removed with whatever the
// downloader left in it (its partial files, the other media of a page)
// when the download ends.  Two downloads of one name never meet in it.
// The folder's lock is held while it lives, so a sweep never takes the
// folder of a download still running; the system lets the lock go with a
// process that dies, which is how a folder left by a crash is told apart.
class DownloadFolder {
 public:
  static std::expected<DownloadFolder, std::string> create(const std::filesystem::path& out_dir) {
    const std::string pattern = (out_dir / kFolderPrefix).string() + std::string(kFolderUniqueLength, 'X');
    // A sweep may take a new folder between mkdtemp and the lock; the
    // folder is then gone (no links left) and another is made.
    for (;;) {
      std::string path = pattern;
      if (::mkdtemp(path.data()) == nullptr) return std::unexpected(std::generic_category().message(errno));
      platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd) {
        if (errno == ENOENT) continue;
        const int error = errno;
        ::rmdir(path.c_str());
        return std::unexpected(std::generic_category().message(error));
      }
      struct stat st {};
      if (platform::lock_exclusive(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0) {
        const int error = errno;
        ::rmdir(path.c_str());
        return std::unexpected(std::generic_category().message(error));
      }
      if (st.st_nlink > 0) return DownloadFolder(path, std::move(fd));
    }
  }
  DownloadFolder(DownloadFolder&& other) noexcept
      : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
  DownloadFolder& operator=(DownloadFolder&&) = delete;
  ~DownloadFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  DownloadFolder(std::filesystem::path path, platform::UniqueFd lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  platform::UniqueFd lock_;
};

// Moves file to `to` unless something is there already; false (errno set)
// when it is not moved.  A file system that cannot refuse to replace
// within the rename is asked through a hard link instead.
bool move_unless_taken(const std::filesystem::path& file, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(file.c_str(), to.c_str()) != 0) return false;
  ::unlink(file.c_str());
  return true;
}

// Moves the downloaded file into out_dir under its own name, or, when a
// file of another download holds that name, under the name with " (2)",
// " (3)" … before its extension: the first that is free.  Answers the
// path, or the system's text.
std::expected<std::string, std::string> place_download(const std::filesystem::path& file,
                                                       const std::filesystem::path& out_dir) {
  const std::string stem = file.stem().string();
  const std::string extension = file.extension().string();
  for (int n = 1; n <= kMostSameNames; ++n) {
    const std::filesystem::path to =
        out_dir / (n == 1 ? file.filename().string() : stem + " (" + std::to_string(n) + ")" + extension);
    if (move_unless_taken(file, to)) return to.string();
    if (errno != EEXIST) return std::unexpected(std::generic_category().message(errno));
  }
  return std::unexpected(std::generic_category().message(EEXIST));
}

std::string download_source(std::string_view url) {
  for (const auto& [domain, source] : kSourceDomains) {
    if (url.find(domain) != std::string_view::npos) return std::string(source);
  }
  return "url";
}

}  // namespace

std::optional<double> parse_ytdlp_progress(std::string_view line) {
  if (line.find("[download]") == std::string_view::npos) return std::nullopt;
  const auto percent = line.find('%');
  if (percent == std::string_view::npos) return std::nullopt;
  const std::u32string before = platform::unicode::decode_utf8(line.substr(0, percent));
  std::size_t end = before.size();
  while (end > 0 && platform::unicode::is_white_space(before[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !platform::unicode::is_white_space(before[start - 1])) --start;
  if (start == end) return std::nullopt;
  return read_decimal(platform::unicode::encode_utf8(std::u32string_view(before).substr(start, end - start)));
}

void report_progress(const ProgressObserver& observer, const std::string& status, const std::string& speed,
                     const std::string& eta, double percent) {
  if (observer && *observer) (*observer)(DownloadProgress{percent, speed, eta, status});
}

std::expected<std::vector<SearchResult>, std::string> resolve_playlist(const std::string& url) {
  if (!find_ytdlp()) return std::unexpected(std::string(kYtdlpMissing));
  std::string source = "youtube";
  if (url.find("spotify") != std::string::npos) {
    source = "spotify";
  } else if (url.find("soundcloud") != std::string::npos) {
    source = "soundcloud";
  }
  auto listing = list_flat("yt-dlp", url, source);
  if (!listing) return std::unexpected(std::move(listing.error()));
  if (listing->failure) return std::unexpected(failure_text(kListingFailed, *listing->failure));
  return std::move(listing->hits);
}

std::expected<std::vector<std::string>, std::string> download_with_progress(const std::string& url,
                                                                            const std::filesystem::path& folder,
                                                                            const ProgressObserver& observer) {
  // The downloader writes its progress lines to standard output, where the
  // printed path comes last; warnings and errors go to the error stream.
  // Both streams are read line by line as they come.
  const auto report_line = [&](std::string_view line) {
    if (const auto percent = parse_ytdlp_progress(line)) report_progress(observer, "downloading", "", "", *percent);
    if (line.find("Destination:") != std::string_view::npos || line.find("Post-process") != std::string_view::npos) {
      report_progress(observer, "converting", "", "Converting...", kConvertingPercent);
    }
  };
  std::vector<std::string> printed;
  std::string last_error_line;
  platform::ProcessOptions options;
  options.working_dir = folder;
  options.stdout_mode = platform::Output::Lines;
  options.stdout_line = [&](std::string_view line) {
    report_line(line);
    const auto trimmed = platform::unicode::trim_white_space(line);
    if (!trimmed.empty()) printed.emplace_back(trimmed);
  };
  options.stderr_mode = platform::Output::Lines;
  options.stderr_line = [&](std::string_view line) {
    if (!platform::unicode::is_valid_utf8(line)) return;
    const auto trimmed = platform::unicode::trim_white_space(line);
    if (!trimmed.empty()) last_error_line = trimmed;
    report_line(line);
  };
  const auto run =
      platform::try_run_process({"yt-dlp", "--ignore-config", "--no-playlist", "--playlist-items", "1", "-x",
                                 "--audio-format", "mp3", "--audio-quality", "0", "--progress", "--newline", "-o",
                                 std::string(kOutputTemplate), "--print", "after_move:filepath", "--", url},
                                options);
  if (!run) return std::unexpected("Failed to start yt-dlp: " + run.error().cause);
  if (!run->success()) return std::unexpected(failure_text(kDownloadFailed, last_error_line));
  return printed;
}

std::size_t sweep_download_folders(const std::filesystem::path& out_dir) {
  std::size_t swept = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(out_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    if (!is_download_folder_name(path.filename().string())) continue;
    // Only a real folder: a link of that name (to anywhere) is not ours.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || platform::lock_exclusive(fd.get(), false) != 0) continue;
    std::error_code removed;
    std::filesystem::remove_all(path, removed);
    if (!removed) ++swept;
  }
  return swept;
}

std::expected<ImportResult, std::string> download_search_result(const std::string& url, const std::string& out_dir,
                                                                const ProgressObserver& observer) {
  if (!find_ytdlp()) return std::unexpected(std::string(kYtdlpMissing));
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return std::unexpected("Failed to create directory " + out_dir + ": " + ec.message());
  sweep_download_folders(out_dir);
  report_progress(observer, "downloading", "", "", 0.0);

  const auto meta = platform::try_run_process({"yt-dlp", "--ignore-config", "--no-playlist", "--playlist-items", "1",
                                               "--print", "%(title)s\n%(duration)s", "--no-download", "--", url});
  if (!meta) return std::unexpected("Failed to run yt-dlp: " + meta.error().cause);
  const auto lines = output_lines(meta->stdout_text);
  ImportResult result;
  result.title = lines.empty() ? "Unknown" : lines[0];
  if (lines.size() >= 2) result.duration_secs = read_decimal(lines[1]);

  auto folder = DownloadFolder::create(out_dir);
  if (!folder) return std::unexpected("Failed to start yt-dlp: " + folder.error());
  const auto printed = download_with_progress(url, folder->path(), observer);
  if (!printed) return std::unexpected(printed.error());
  report_progress(observer, "done", "", "", kDonePercent);

  if (printed->empty()) return std::unexpected(std::string("Download completed but no output file path returned"));
  // The answer's path reads as UTF-8; the file on disk is found by the
  // bytes printed.  The file the downloader made in its folder moves into
  // out_dir; the others it printed go with that folder.
  const std::filesystem::path file = in_folder(printed->back(), folder->path());
  std::error_code same_ec;
  if (std::filesystem::equivalent(file.parent_path(), folder->path(), same_ec)) {
    auto placed = place_download(file, out_dir);
    if (!placed) return std::unexpected("Failed to move the download into " + out_dir + ": " + placed.error());
    result.path = platform::unicode::encode_utf8(platform::unicode::decode_utf8(*placed));
  } else {
    result.path = in_folder(output_lines(printed->back()).front(), folder->path());
  }
  result.source = download_source(url);
  return result;
}

}  // namespace desktop::online::importer
