// Song search: the music catalogue first (asked through the "curl"
// program), and only when it yields no usable hit the media downloader
// "yt-dlp" and its own search.  Both programs are found on PATH and started
// with an argument vector, never through a shell; a target handed to the
// downloader always stands behind its end-of-options marker "--", so a text
// beginning with a dash is never read as an option.  Neither reads the
// user's own settings files ("-q" first for curl, "--ignore-config" for the
// downloader), so those cannot change the fixed command lines.
//
// Thread rules: every function blocks on its child processes; call them on
// a blocking worker.  Nothing is shared between calls.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::online {

// One hit of a song search or a playlist listing.
struct SearchResult {
  std::string id;
  std::string title;
  std::optional<double> duration_secs;  // seconds; absent when unknown
  std::string channel;
  std::string url;  // what the download later hands to the downloader
  std::string source;
};

// The catalogue's address (scheme and host) setting and its built-in value.
inline constexpr std::string_view kCatalogueKey = "catalogue_url";
inline constexpr std::string_view kCatalogueDefault = "https://itunes.apple.com";
// The downloader's listing line: five fields joined by tabs.
inline constexpr std::string_view kListingTemplate = "%(id)s\t%(title)s\t%(duration)s\t%(channel)s\t%(url)s";

namespace importer {

// "yt-dlp" when running it with "--version" starts at all (whatever its
// exit status); nothing when it cannot be started.
std::optional<std::string> find_ytdlp();

// What one flat listing gave.  failure is set when the listing ended
// without success: the last non-blank line of the program's error stream
// (empty when it wrote none), which says why (offline, not found, private).
struct FlatListing {
  std::vector<SearchResult> hits;
  std::optional<std::string> failure;
};

// Lists target flat with program ("--ignore-config", "--flat-playlist", "--no-download",
// "--print", the listing template, "--", target), each hit carrying source.
// Lines of fewer than five tab-separated parts are skipped, the fifth part
// keeps further tabs.  Error: "Search failed: {system text}" when program
// cannot be started.
std::expected<FlatListing, std::string> list_flat(const std::string& program, const std::string& target,
                                                  const std::string& source);

// list_flat's hits; a listing that ends without success is an empty list.
std::expected<std::vector<SearchResult>, std::string> search_platform(const std::string& program,
                                                                      const std::string& target,
                                                                      const std::string& source);

// <catalogue>/search?term={form-encoded query}&media=music&entity=song&limit={limit}
std::string catalogue_request(std::string_view catalogue, std::string_view query, std::size_t limit);
// The usable tracks of a catalogue answer (those with both trackName and
// artistName as texts), at most limit; none when the text is not JSON or
// has no results array.
std::vector<SearchResult> catalogue_hits(std::string_view answer, std::size_t limit);

// The search as described above.  Errors: "iTunes search failed: {system
// text}" (curl cannot start), "iTunes search request failed" (curl ended
// without success; no fallback), "yt-dlp not found" (fallback without the
// downloader), or the listing's error.  Fallback hits are kept when their
// duration is unknown or within 60 … 600 seconds.
std::expected<std::vector<SearchResult>, std::string> search_songs(const std::string& query, std::size_t limit);

}  // namespace importer
}  // namespace desktop::online
