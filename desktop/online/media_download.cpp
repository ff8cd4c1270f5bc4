#include "desktop/online/media_download.h"

#include <filesystem>
#include <system_error>

#include "desktop/online/program_output.h"
#include "platform/process.h"
#include "platform/unicode.h"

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
std::string in_folder(const std::string& printed, const std::string& out_dir) {
  return printed.starts_with('/') ? printed : (std::filesystem::path(out_dir) / printed).string();
}

// Removes the files the downloader printed beside the one answered.  It is
// asked for one item, yet should a page of several media still yield more,
// the others would lie in the folder with no song of the library.  Only
// regular files directly in out_dir are removed.
void remove_extra_files(const std::vector<std::string>& printed, const std::string& kept, const std::string& out_dir) {
  for (const std::string& line : printed) {
    const std::filesystem::path file = in_folder(line, out_dir);
    std::error_code ec;
    if (file == kept || !std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) continue;
    if (!std::filesystem::equivalent(file.parent_path(), out_dir, ec)) continue;
    std::filesystem::remove(file, ec);
  }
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

std::expected<ImportResult, std::string> download_search_result(const std::string& url, const std::string& out_dir,
                                                                const ProgressObserver& observer) {
  if (!find_ytdlp()) return std::unexpected(std::string(kYtdlpMissing));
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return std::unexpected("Failed to create directory " + out_dir + ": " + ec.message());
  report_progress(observer, "downloading", "", "", 0.0);

  const auto meta = platform::try_run_process({"yt-dlp", "--ignore-config", "--no-playlist", "--playlist-items", "1",
                                               "--print", "%(title)s\n%(duration)s", "--no-download", "--", url});
  if (!meta) return std::unexpected("Failed to run yt-dlp: " + meta.error().cause);
  const auto lines = output_lines(meta->stdout_text);
  ImportResult result;
  result.title = lines.empty() ? "Unknown" : lines[0];
  if (lines.size() >= 2) result.duration_secs = read_decimal(lines[1]);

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
  options.working_dir = out_dir;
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
  const auto run = platform::try_run_process(
      {"yt-dlp", "--ignore-config", "--no-playlist", "--playlist-items", "1", "-x", "--audio-format", "mp3",
       "--audio-quality", "0", "--progress", "--newline", "-o", std::string(kOutputTemplate), "--print",
       "after_move:filepath", "--", url},
      options);
  if (!run) return std::unexpected("Failed to start yt-dlp: " + run.error().cause);
  if (!run->success()) return std::unexpected(failure_text(kDownloadFailed, last_error_line));
  report_progress(observer, "done", "", "", kDonePercent);

  if (printed.empty()) return std::unexpected(std::string("Download completed but no output file path returned"));
  // The answer's path reads as UTF-8; the files on disk are matched by
  // the bytes printed.
  result.path = in_folder(output_lines(printed.back()).front(), out_dir);
  remove_extra_files(printed, in_folder(printed.back(), out_dir), out_dir);
  result.source = download_source(url);
  return result;
}

}  // namespace desktop::online::importer
