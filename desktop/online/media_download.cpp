#include "desktop/online/media_download.h"

#include <filesystem>
#include <system_error>

#include "desktop/online/program_output.h"
#include "platform/process.h"
#include "platform/unicode.h"

namespace desktop::online::importer {
namespace {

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
  return search_platform("yt-dlp", url, source);
}

std::expected<ImportResult, std::string> download_search_result(const std::string& url, const std::string& out_dir,
                                                                const ProgressObserver& observer) {
  if (!find_ytdlp()) return std::unexpected(std::string(kYtdlpMissing));
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return std::unexpected("Failed to create directory " + out_dir + ": " + ec.message());
  report_progress(observer, "downloading", "", "", 0.0);

  const auto meta = platform::try_run_process(
      {"yt-dlp", "--ignore-config", "--no-playlist", "--print", "%(title)s\n%(duration)s", "--no-download", "--", url});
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
  std::string last_line;
  std::string error_lines;
  platform::ProcessOptions options;
  options.working_dir = out_dir;
  options.stdout_mode = platform::Output::Lines;
  options.stdout_line = [&](std::string_view line) {
    if (!platform::unicode::trim_white_space(line).empty()) last_line = line;
    report_line(line);
  };
  options.stderr_mode = platform::Output::Lines;
  options.stderr_line = [&](std::string_view line) {
    if (!platform::unicode::is_valid_utf8(line)) return;
    error_lines.append(line).push_back('\n');
    report_line(line);
  };
  const auto run = platform::try_run_process({"yt-dlp", "--ignore-config", "--no-playlist", "-x", "--audio-format",
                                              "mp3", "--audio-quality", "0", "--progress", "--newline", "-o",
                                              std::string(kOutputTemplate), "--print", "after_move:filepath", "--",
                                              url},
                                             options);
  if (!run) return std::unexpected("Failed to start yt-dlp: " + run.error().cause);
  if (!run->success()) return std::unexpected("yt-dlp failed: " + error_lines);
  report_progress(observer, "done", "", "", kDonePercent);

  const auto printed = output_lines(last_line);
  const std::string path =
      printed.empty() ? std::string() : std::string(platform::unicode::trim_white_space(printed.back()));
  if (path.empty()) return std::unexpected(std::string("Download completed but no output file path returned"));
  result.path = path.starts_with('/') ? path : (std::filesystem::path(out_dir) / path).string();
  result.source = download_source(url);
  return result;
}

}  // namespace desktop::online::importer
