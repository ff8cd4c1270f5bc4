/*
 * Turns a song title into a stored artwork address: store_cover_art calls fetch_itunes_artwork,
 * which builds the request, sends it and passes the body to artwork_from_answer. An empty optional
 * from one step stops those after it, so the library is opened only once an address is in hand.
 */
#include "desktop/online/cover_art.h"

#include "desktop/library/library.h"
#include "desktop/online/form_encoding.h"
#include "desktop/online/online_settings.h"
#include "desktop/online/song_search.h"
#include "platform/http.h"
#include "platform/json.h"

namespace desktop::online {

std::string artwork_request(std::string_view catalogue, std::string_view title) {
  return std::string(catalogue) + "/search?term=" + form_encode(title, kCatalogueMarks) +
         "&media=music&entity=song&limit=1";
}

std::optional<std::string> artwork_from_answer(std::string_view answer) {
  const auto doc = platform::json::parse(answer);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto results = doc->find("results");
  if (results == doc->end() || !results->is_array() || results->empty()) return std::nullopt;
  const auto& first = (*results)[0];
  if (!first.is_object()) return std::nullopt;
  const auto art = first.find("artworkUrl100");
  if (art == first.end() || !art->is_string()) return std::nullopt;
  std::string url = art->get<std::string>();
  // The search resumes 7 characters on, just past the text written. Both sizes are 7 long, so
  // nothing shifts: "a/100x100bb.jpg" becomes "a/300x300bb.jpg".
  for (std::size_t at = url.find("100x100"); at != std::string::npos; at = url.find("100x100", at + 7)) {
    url.replace(at, 7, "300x300");
  }
  return url;
}

std::optional<std::string> fetch_itunes_artwork(std::string_view title, const platform::http::LowSpeedLimit& stall) {
  platform::http::RequestOptions options;
  options.low_speed = stall;
  const auto answer =
      platform::http::get_text(artwork_request(setting(kCatalogueKey, kCatalogueDefault), title), options);
  // Covers both a request that failed and an answer whose body could not be read. An error status
  // with a readable body goes on to the parser.
  if (!answer || !answer->body) return std::nullopt;
  return artwork_from_answer(*answer->body);
}

void store_cover_art(const std::string& title, const std::string& db_path, std::int64_t song_id) {
  const auto url = fetch_itunes_artwork(title);
  if (!url) return;
  const auto library = SongLibrary::open(db_path);
  if (!library) return;
  (void)library->update_artwork(song_id, *url);
}

}  // namespace desktop::online
