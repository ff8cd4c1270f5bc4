#include "desktop/online/phrase_search.h"

#include <limits>
#include <map>
#include <optional>
#include <set>

#include "desktop/online/form_encoding.h"
#include "desktop/online/online_settings.h"
#include "platform/http.h"
#include "platform/json.h"

namespace desktop::online {
namespace {

using platform::json::Json;

constexpr const char* kUnknownSection = "Unknown";

// Reading an answer either gives its value or says why the answer is
// unreadable; the reason becomes the text after "Parse error: ".
template <typename T>
using Read = std::expected<T, std::string>;

// A row field: the text, nothing for absent or null (when allowed).
Read<std::optional<std::string>> text_field(const Json& row, const char* key, bool required) {
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) {
    if (required) return std::unexpected("missing field `" + std::string(key) + "`");
    return std::optional<std::string>{};
  }
  if (!it->is_string()) return std::unexpected("field `" + std::string(key) + "` is not text");
  return std::optional<std::string>(it->get<std::string>());
}

Read<std::int64_t> id_field(const Json& row) {
  const auto it = row.find("genius_id");
  if (it == row.end()) return std::unexpected(std::string("missing field `genius_id`"));
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(v);
  } else if (it->is_number_integer()) {
    return it->get<std::int64_t>();
  }
  return std::unexpected(std::string("field `genius_id` is not a signed 64-bit whole number"));
}

// The answer's rows: an array of objects in which no listed key repeats
// within a row.
Read<std::vector<Json>> rows_of(const std::string& body, const std::set<std::string>& listed) {
  auto parsed = platform::json::parse_noting_duplicates(body);
  if (!parsed) return std::unexpected("the answer is not JSON: " + parsed.error());
  if (!parsed->value.is_array()) return std::unexpected(std::string("the answer is not an array"));
  for (const auto& d : parsed->duplicates) {
    if (listed.contains(d.key)) return std::unexpected("field `" + d.key + "` occurs twice in a row");
  }
  std::vector<Json> rows;
  for (const Json& row : parsed->value) {
    if (!row.is_object()) return std::unexpected("row " + std::to_string(rows.size() + 1) + " is not an object");
    rows.push_back(row);
  }
  return rows;
}

std::string in_row(std::size_t index, const std::string& why) {
  return "row " + std::to_string(index + 1) + ": " + why;
}

// A phrase row as a result; title and artist filled by the caller.
Read<PhraseSearchResult> phrase_row(const Json& row, std::size_t index) {
  const auto phrase = text_field(row, "phrase", true);
  if (!phrase) return std::unexpected(in_row(index, phrase.error()));
  const auto section = text_field(row, "section_type", false);
  if (!section) return std::unexpected(in_row(index, section.error()));
  const auto id = id_field(row);
  if (!id) return std::unexpected(in_row(index, id.error()));
  return PhraseSearchResult{*id, "", "", **phrase, section->value_or(kUnknownSection)};
}

// Request 1's rows (PhraseRow) with their songs: from an embedded
// genius_songs object (GeniusSongEmbed), or from title and artist beside the
// phrase columns (the spread form).
Read<std::vector<PhraseSearchResult>> embedded_results(const std::string& body) {
  const auto rows = rows_of(body, {"phrase", "section_type", "genius_id", "genius_songs", "title", "artist"});
  if (!rows) return std::unexpected(rows.error());
  std::vector<PhraseSearchResult> out;
  for (const Json& row : *rows) {
    auto result = phrase_row(row, out.size());
    if (!result) return std::unexpected(result.error());
    const Json* song = &row;
    if (const auto it = row.find("genius_songs"); it != row.end() && !it->is_null()) {
      if (!it->is_object()) return std::unexpected(in_row(out.size(), "field `genius_songs` is not an object"));
      song = &*it;
    }
    const auto title = text_field(*song, "title", false);
    if (!title) return std::unexpected(in_row(out.size(), title.error()));
    const auto artist = text_field(*song, "artist", false);
    if (!artist) return std::unexpected(in_row(out.size(), artist.error()));
    result->title = title->value_or("");
    result->artist = artist->value_or("");
    out.push_back(std::move(*result));
  }
  return out;
}

// Request 2's rows (PhraseRowFlat), phrases without their songs.
Read<std::vector<PhraseSearchResult>> flat_results(const std::string& body) {
  const auto rows = rows_of(body, {"phrase", "section_type", "genius_id"});
  if (!rows) return std::unexpected(rows.error());
  std::vector<PhraseSearchResult> out;
  for (const Json& row : *rows) {
    auto result = phrase_row(row, out.size());
    if (!result) return std::unexpected(result.error());
    out.push_back(std::move(*result));
  }
  return out;
}

using SongMap = std::map<std::int64_t, std::pair<std::string, std::string>>;

// Request 3's songs (GeniusSongRow) by id, a later row for an id replacing
// an earlier one; nothing when the answer is unreadable.
std::optional<SongMap> song_map(const std::string& body) {
  const auto rows = rows_of(body, {"genius_id", "title", "artist"});
  if (!rows) return std::nullopt;
  SongMap songs;
  for (const Json& row : *rows) {
    const auto id = id_field(row);
    const auto title = text_field(row, "title", false);
    const auto artist = text_field(row, "artist", false);
    if (!id || !title || !artist) return std::nullopt;
    songs[*id] = {title->value_or(""), artist->value_or("")};
  }
  return songs;
}

// The key travels in a custom header, which libcurl would hand on to any
// host a redirect names: so no redirect is followed.
platform::http::RequestOptions client(const std::string& key) {
  platform::http::RequestOptions options;
  options.timeout_ms = kCloudTimeoutMs;
  options.headers = {{"apikey", key}, {"Authorization", "Bearer " + key}};
  options.follow_redirects = false;
  return options;
}

bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string phrases_request(std::string_view base, std::string_view phrase, std::uint64_t limit, bool with_songs) {
  const std::string pattern = "ilike.*" + std::string(phrase) + "*";
  const char* select =
      with_songs ? "phrase,section_type,genius_id,...genius_songs(title,artist)" : "phrase,section_type,genius_id";
  return std::string(base) + "/rest/v1/genius_phrases?phrase=" + form_encode(pattern, kCloudMarks) +
         "&select=" + form_encode(select, kCloudMarks) + "&limit=" + std::to_string(limit);
}

std::string songs_request(std::string_view base, const std::vector<std::int64_t>& ids) {
  std::string list;
  for (const auto id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  return std::string(base) + "/rest/v1/genius_songs?genius_id=" + form_encode("in.(" + list + ")", kCloudMarks) +
         "&select=" + form_encode("genius_id,title,artist", kCloudMarks);
}

std::expected<std::vector<PhraseSearchResult>, std::string> search_phrases(const std::string& phrase,
                                                                           std::uint64_t limit) {
  const std::string base = setting(kCloudUrlKey, "");
  if (!platform::http::is_https_or_loopback(base)) return std::unexpected(std::string(kCloudNotHttps));
  const auto options = client(setting(kCloudApiKeyKey, ""));

  // Once an answer's head is in, a body that cannot be read whole is
  // handled per request below rather than failing the search.
  const auto first = platform::http::get_text(phrases_request(base, phrase, limit, true), options);
  if (!first) return std::unexpected("Phrase search failed: " + first.error());
  if (success(first->status)) {
    if (auto results = embedded_results(first->body.value_or(""))) return std::move(*results);
  }

  const auto second = platform::http::get_text(phrases_request(base, phrase, limit, false), options);
  if (!second) return std::unexpected("Phrase search failed: " + second.error());
  if (!success(second->status)) {
    return std::unexpected("Phrase search failed (" + platform::http::status_text(second->status, second->reason) +
                           "): " + second->body.value_or(""));
  }
  if (!second->body) return std::unexpected("Parse error: " + second->body.error());
  auto results = flat_results(*second->body);
  if (!results) return std::unexpected("Parse error: " + results.error());
  if (results->empty()) return results;

  std::set<std::int64_t> distinct;
  for (const auto& r : *results) distinct.insert(r.genius_id);
  const auto third = platform::http::get_text(songs_request(base, {distinct.begin(), distinct.end()}), options);
  if (!third) return std::unexpected("Song lookup failed: " + third.error());
  const SongMap songs = third->body ? song_map(*third->body).value_or(SongMap{}) : SongMap{};
  for (auto& r : *results) {
    if (const auto it = songs.find(r.genius_id); it != songs.end()) {
      r.title = it->second.first;
      r.artist = it->second.second;
    }
  }
  return results;
}

}  // namespace desktop::online
