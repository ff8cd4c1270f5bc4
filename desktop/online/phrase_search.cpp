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

// A row field: the text, nothing for absent or null (when allowed), or
// unreadable.
struct Unreadable {};
using Text = std::expected<std::optional<std::string>, Unreadable>;

Text text_field(const Json& row, const char* key, bool required) {
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) {
    if (required) return std::unexpected(Unreadable{});
    return std::optional<std::string>{};
  }
  if (!it->is_string()) return std::unexpected(Unreadable{});
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::int64_t, Unreadable> id_field(const Json& row) {
  const auto it = row.find("genius_id");
  if (it == row.end()) return std::unexpected(Unreadable{});
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::unexpected(Unreadable{});
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::unexpected(Unreadable{});
}

// The answer's rows, or nothing when it is not an array of objects or a
// listed key repeats within a row.
std::optional<std::vector<Json>> rows_of(const std::string& body, const std::set<std::string>& listed) {
  const auto parsed = platform::json::parse_noting_duplicates(body);
  if (!parsed || !parsed->value.is_array()) return std::nullopt;
  for (const auto& d : parsed->duplicates) {
    if (listed.contains(d.key)) return std::nullopt;
  }
  std::vector<Json> rows;
  for (const Json& row : parsed->value) {
    if (!row.is_object()) return std::nullopt;
    rows.push_back(row);
  }
  return rows;
}

// A phrase row as a result; title and artist filled by the caller.
std::optional<PhraseSearchResult> phrase_row(const Json& row) {
  const auto phrase = text_field(row, "phrase", true);
  const auto section = text_field(row, "section_type", false);
  const auto id = id_field(row);
  if (!phrase || !section || !id) return std::nullopt;
  return PhraseSearchResult{*id, "", "", **phrase, section->value_or(kUnknownSection)};
}

// Request 1's rows with their songs: from an embedded genius_songs object,
// or from title and artist beside the phrase columns (the spread form).
std::optional<std::vector<PhraseSearchResult>> embedded_results(const std::string& body) {
  const auto rows = rows_of(body, {"phrase", "section_type", "genius_id", "genius_songs", "title", "artist"});
  if (!rows) return std::nullopt;
  std::vector<PhraseSearchResult> out;
  for (const Json& row : *rows) {
    auto result = phrase_row(row);
    if (!result) return std::nullopt;
    const Json* song = &row;
    if (const auto it = row.find("genius_songs"); it != row.end() && !it->is_null()) {
      if (!it->is_object()) return std::nullopt;
      song = &*it;
    }
    const auto title = text_field(*song, "title", false);
    const auto artist = text_field(*song, "artist", false);
    if (!title || !artist) return std::nullopt;
    result->title = title->value_or("");
    result->artist = artist->value_or("");
    out.push_back(std::move(*result));
  }
  return out;
}

platform::http::RequestOptions client(const std::string& key) {
  platform::http::RequestOptions options;
  options.timeout_ms = kCloudTimeoutMs;
  options.headers = {{"apikey", key}, {"Authorization", "Bearer " + key}};
  return options;
}

bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string phrases_request(std::string_view base, std::string_view phrase, std::uint64_t limit, bool with_songs) {
  const std::string pattern = "ilike.*" + std::string(phrase) + "*";
  const char* select = with_songs ? "phrase,section_type,genius_id,...genius_songs(title,artist)"
                                  : "phrase,section_type,genius_id";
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
  const auto options = client(setting(kCloudApiKeyKey, ""));

  const auto first = platform::http::get_text(phrases_request(base, phrase, limit, true), options);
  if (!first) return std::unexpected("Phrase search failed: " + first.error());
  if (success(first->status)) {
    if (auto results = embedded_results(first->body)) return std::move(*results);
  }

  const auto second = platform::http::get_text(phrases_request(base, phrase, limit, false), options);
  if (!second) return std::unexpected("Phrase search failed: " + second.error());
  if (!success(second->status)) {
    return std::unexpected("Phrase search failed (" + platform::http::status_text(second->status) +
                           "): " + second->body);
  }
  const auto rows = rows_of(second->body, {"phrase", "section_type", "genius_id"});
  std::vector<PhraseSearchResult> results;
  if (rows) {
    for (const Json& row : *rows) {
      auto result = phrase_row(row);
      if (!result) {
        results.clear();
        break;
      }
      results.push_back(std::move(*result));
    }
  }
  if (!rows || results.size() != rows->size()) {
    return std::unexpected(std::string("Parse error: the answer is not a list of phrase rows"));
  }
  if (results.empty()) return results;

  std::set<std::int64_t> distinct;
  for (const auto& r : results) distinct.insert(r.genius_id);
  const auto third = platform::http::get_text(songs_request(base, {distinct.begin(), distinct.end()}), options);
  if (!third) return std::unexpected("Song lookup failed: " + third.error());
  std::map<std::int64_t, std::pair<std::string, std::string>> songs;
  if (const auto song_rows = rows_of(third->body, {"genius_id", "title", "artist"})) {
    std::map<std::int64_t, std::pair<std::string, std::string>> read;
    bool readable = true;
    for (const Json& row : *song_rows) {
      const auto id = id_field(row);
      const auto title = text_field(row, "title", false);
      const auto artist = text_field(row, "artist", false);
      if (!id || !title || !artist) {
        readable = false;
        break;
      }
      read[*id] = {title->value_or(""), artist->value_or("")};
    }
    if (readable) songs = std::move(read);
  }
  for (auto& r : results) {
    if (const auto it = songs.find(r.genius_id); it != songs.end()) {
      r.title = it->second.first;
      r.artist = it->second.second;
    }
  }
  return results;
}

}  // namespace desktop::online
