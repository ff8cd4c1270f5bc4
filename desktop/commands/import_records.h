// The result records of the song search and import commands, as the page
// receives them: JSON objects whose keys follow the tables at the end.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "desktop/online/song_search.h"
#include "platform/json_record.h"

namespace desktop::commands {

// One hit of search_songs or resolve_playlist, field for field from the
// importer's SearchResult; duration_secs is null when unknown.
using SearchResultInfo = desktop::online::SearchResult;

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::online::SearchResult> {
  using R = desktop::online::SearchResult;
  static constexpr std::string_view name = "SearchResultInfo";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"id", &R::id},
                                            Field<R, std::string>{"title", &R::title},
                                            Field<R, std::optional<double>>{"duration_secs", &R::duration_secs},
                                            Field<R, std::string>{"channel", &R::channel},
                                            Field<R, std::string>{"url", &R::url},
                                            Field<R, std::string>{"source", &R::source}};
};
