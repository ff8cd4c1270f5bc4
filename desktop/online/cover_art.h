// Cover art for a downloaded song: the catalogue's first hit for the title
// gives an artwork address, stored in its larger (300x300) form.  Every
// failure ends the lookup silently; the song keeps the address it had.
//
// Thread rules: blocking (one HTTP request without a time limit of its own,
// ended only when it stalls);
// run on a thread of its own.  Uses a library connection of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace desktop::online {

// <catalogue>/search?term={form-encoded title}&media=music&entity=song&limit=1
std::string artwork_request(std::string_view catalogue, std::string_view title);
// artworkUrl100 of the first result with every "100x100" made "300x300";
// nothing when the answer is not JSON, results is not a non-empty array or
// the field is not text.
std::optional<std::string> artwork_from_answer(std::string_view answer);
// The request (status not looked at) and artwork_from_answer of its body;
// nothing when the transfer is slower than stall allows.
std::optional<std::string> fetch_itunes_artwork(
    std::string_view title, const platform::http::LowSpeedLimit& stall = platform::http::kStallLimit);
// Looks the title up and stores the address with song_id in the library at
// db_path; nothing happens on any failure.
void store_cover_art(const std::string& title, const std::string& db_path, std::int64_t song_id);

}  // namespace desktop::online
