// The cloud phrase search: a sung phrase looked up in a PostgREST service's
// tables genius_phrases and genius_songs, through at most three GETs, each
// with the application's service key in two headers.  The service address
// and key are settings ("cloud_url", "cloud_api_key"; the key is the
// application's public one, never the user's).  The phrase travels only
// inside the form-encoded value of `phrase`, so it cannot add parameters.
// The key goes only to the configured address: that must be https (plain
// http only to a loopback host), and no redirect is followed with it.
//
// Thread rules: blocking (each request bounded by 10 seconds); call on a
// worker thread.  Nothing is shared between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::online {

inline constexpr std::string_view kCloudUrlKey = "cloud_url";
inline constexpr std::string_view kCloudApiKeyKey = "cloud_api_key";
inline constexpr long kCloudTimeoutMs = 10'000;
inline constexpr std::uint64_t kDefaultPhraseLimit = 20;
inline constexpr const char* kCloudNotHttps = "Phrase search failed: the cloud address must be https";

struct PhraseSearchResult {
  std::int64_t genius_id = 0;
  std::string title;   // "" when unknown
  std::string artist;  // "" when unknown
  std::string phrase;
  std::string section_type;  // "Unknown" when the row has none
};

// The three request addresses (base + "/rest/v1/" + table + "?" + query).
std::string phrases_request(std::string_view base, std::string_view phrase, std::uint64_t limit, bool with_songs);
std::string songs_request(std::string_view base, const std::vector<std::int64_t>& ids);

// The search as the service's answers allow: request 1 (phrases with their
// songs); when it is refused or unreadable, request 2 (phrases alone) and
// request 3 (their songs).  A redirect's answer counts as a refusal.
// Errors: kCloudNotHttps (nothing is sent), "Phrase search failed: {client text}"
// (no answer to request 1 or 2), "Phrase search failed ({status text}):
// {body, empty when unreadable}" (request 2 refused), "Parse error: {why}"
// (request 2's body broke off or is not a list of phrase rows), "Song lookup
// failed: {client text}" (no answer to request 3).  A broken-off body of
// request 1 falls back; one of request 3 only loses the song names.
std::expected<std::vector<PhraseSearchResult>, std::string> search_phrases(const std::string& phrase,
                                                                           std::uint64_t limit);

}  // namespace desktop::online
