/*
 * Finds songs for a query by running child programs and turning their output into SearchResult
 * values. search_songs asks the catalogue through curl and reads the JSON answer; only an answer
 * without a usable track leads on to yt-dlp, whose tab-separated listing is read by list_flat and
 * then filtered by duration. A curl run that fails ends the search with an error instead. No state
 * is kept between calls, and the settings are read anew for each search.
 */
#include "desktop/online/song_search.h"

#include <algorithm>

#include "desktop/online/form_encoding.h"
#include "desktop/online/online_settings.h"
#include "desktop/online/program_output.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/unicode.h"

namespace desktop::online::importer {
namespace {

using platform::json::Json;

// Seconds for the whole transfer, passed to curl's "-m". Running out makes curl exit with a
// failure, so search_songs reports an error and does not fall back.
constexpr const char* kCurlTimeLimit = "5";
// More hits are requested than wanted because the duration filter drops some: a limit of 5 asks
// for 15.
constexpr std::size_t kFallbackFactor = 3;
constexpr double kShortestFallbackSecs = 60.0;
constexpr double kLongestFallbackSecs = 600.0;

// Only the two names are required. A missing or mistyped address leaves id empty, and a missing
// length leaves the duration absent; 215000 milliseconds become 215.0 seconds.
std::optional<SearchResult> catalogue_hit(const Json& track) {
  if (!track.is_object()) return std::nullopt;
  const auto name = track.find("trackName");
  const auto artist = track.find("artistName");
  if (name == track.end() || artist == track.end() || !name->is_string() || !artist->is_string()) return std::nullopt;
  SearchResult hit;
  const auto& n = name->get_ref<const std::string&>();
  const auto& a = artist->get_ref<const std::string&>();
  if (const auto view = track.find("trackViewUrl"); view != track.end() && view->is_string()) {
    hit.id = view->get<std::string>();
  }
  hit.title = n + " \u2014 " + a;
  if (const auto ms = track.find("trackTimeMillis"); ms != track.end() && ms->is_number()) {
    hit.duration_secs = ms->get<double>() / 1000.0;
  }
  hit.channel = a;
  // The catalogue's own page address serves only as id. The url is a downloader search expression
  // for one result, built from title and artist.
  hit.url = "ytsearch1:" + n + " " + a + " official audio";
  hit.source = "apple_music";
  return hit;
}

}  // namespace

std::optional<std::string> find_ytdlp() {
  platform::ProcessOptions options;
  options.stdout_mode = platform::Output::Discard;
  options.stderr_mode = platform::Output::Discard;
  if (!platform::run_process({"yt-dlp", "--version"}, options)) return std::nullopt;
  return "yt-dlp";
}

std::expected<FlatListing, std::string> list_flat(const std::string& program, const std::string& target,
                                                  const std::string& source) {
  const auto run = platform::try_run_process({program, "--ignore-config", "--flat-playlist", "--no-download", "--print",
                                              std::string(kListingTemplate), "--", target});
  if (!run) return std::unexpected("Search failed: " + run.error().cause);
  FlatListing listing;
  // Standard output is not read after a failed run, so lines printed before the failure give no
  // hits.
  if (!run->success()) {
    const auto errors = output_lines(run->stderr_text);
    listing.failure = errors.empty() ? std::string() : errors.back();
    return listing;
  }
  for (const std::string& line : output_lines(run->stdout_text)) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Four tabs are split off here and the rest of the line becomes the fifth part. A duration
    // such as "NA" is no number and leaves duration_secs absent.
    while (parts.size() < 4) {
      const auto tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      parts.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (parts.size() < 4) continue;
    parts.push_back(line.substr(start));
    listing.hits.push_back({parts[0], parts[1], read_decimal(parts[2]), parts[3], parts[4], source});
  }
  return listing;
}

std::expected<std::vector<SearchResult>, std::string> search_platform(const std::string& program,
                                                                      const std::string& target,
                                                                      const std::string& source) {
  auto listing = list_flat(program, target, source);
  if (!listing) return std::unexpected(std::move(listing.error()));
  // The listing's failure text is dropped here; callers that need the reason must use list_flat.
  return std::move(listing->hits);
}

std::string catalogue_request(std::string_view catalogue, std::string_view query, std::size_t limit) {
  return std::string(catalogue) + "/search?term=" + form_encode(query, kCatalogueMarks) +
         "&media=music&entity=song&limit=" + std::to_string(limit);
}

std::vector<SearchResult> catalogue_hits(std::string_view answer, std::size_t limit) {
  std::vector<SearchResult> hits;
  const auto doc = platform::json::parse(platform::unicode::encode_utf8(platform::unicode::decode_utf8(answer)));
  if (!doc || !doc->is_object()) return hits;
  const auto results = doc->find("results");
  if (results == doc->end() || !results->is_array()) return hits;
  for (const Json& track : *results) {
    // Tested before each track, so a limit of 0 gives nothing, and unusable tracks do not count
    // towards the limit.
    if (hits.size() >= limit) break;
    if (auto hit = catalogue_hit(track)) hits.push_back(std::move(*hit));
  }
  return hits;
}

std::expected<std::vector<SearchResult>, std::string> search_songs(const std::string& query, std::size_t limit) {
  const std::string address = catalogue_request(setting(kCatalogueKey, kCatalogueDefault), query, limit);
  platform::ProcessOptions options;
  options.stderr_mode = platform::Output::Discard;
  // "-q" first: curl reads no ~/.curlrc, so no setting of the user's can
  // send the request elsewhere or change it.
  const auto curl = platform::try_run_process({"curl", "-q", "-s", "-m", kCurlTimeLimit, address}, options);
  if (!curl) return std::unexpected("iTunes search failed: " + curl.error().cause);
  // curl runs without "--fail", so an HTTP error page still counts as success here; with no
  // results array in it, the search goes on to the fallback.
  if (!curl->success()) return std::unexpected(std::string("iTunes search request failed"));
  if (auto hits = catalogue_hits(curl->stdout_text, limit); !hits.empty()) return hits;

  const auto program = find_ytdlp();
  if (!program) return std::unexpected(std::string("yt-dlp not found"));
  const std::string expression = "ytsearch" + std::to_string(kFallbackFactor * limit) + ":" + query + " song";
  auto listed = search_platform(*program, expression, "youtube");
  if (!listed) return listed;
  std::vector<SearchResult> hits;
  for (auto& hit : *listed) {
    if (hits.size() >= limit) break;
    const auto d = hit.duration_secs;
    // Both bounds are included: 60 and 600 seconds pass, 59.9 does not. A hit without a duration
    // is kept, as nothing speaks against it.
    if (!d || (*d >= kShortestFallbackSecs && *d <= kLongestFallbackSecs)) hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace desktop::online::importer
