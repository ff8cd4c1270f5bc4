// The result records and event payload of the song search and import
// commands, as the page
// receives them: JSON objects whose keys follow the tables at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "desktop/online/media_download.h"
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

namespace desktop::commands {

// The answer of quick_import.
struct QuickImportResult {
  std::int64_t song_id = 0;
  std::string title;
  double bpm = 0.0;
  std::string key;             // "Eb minor"
  double duration_secs = 0.0;  // mono frames ÷ rate
};

// The answer of download_song: the download's ImportResult, field for
// field, answered only once the song is in the library.
using ImportInfo = desktop::online::ImportResult;

}  // namespace desktop::commands

// ImportInfo, the answer of download_song: the download's ImportResult,
// answered only once the song is in the library.
template <>
struct platform::json::Fields<desktop::online::ImportResult> {
  using R = desktop::online::ImportResult;
  static constexpr std::string_view name = "ImportInfo";
  static constexpr auto fields = std::tuple{
      Field<R, std::string>{"path", &R::path}, Field<R, std::string>{"title", &R::title},
      Field<R, std::optional<double>>{"duration_secs", &R::duration_secs}, Field<R, std::string>{"source", &R::source}};
};

// The payload of the event "import-progress".
template <>
struct platform::json::Fields<desktop::online::DownloadProgress> {
  using R = desktop::online::DownloadProgress;
  static constexpr std::string_view name = "DownloadProgress";
  static constexpr auto fields =
      std::tuple{Field<R, double>{"percent", &R::percent}, Field<R, std::string>{"speed", &R::speed},
                 Field<R, std::string>{"eta", &R::eta}, Field<R, std::string>{"status", &R::status}};
};

template <>
struct platform::json::Fields<desktop::commands::QuickImportResult> {
  using R = desktop::commands::QuickImportResult;
  static constexpr std::string_view name = "QuickImportResult";
  static constexpr auto fields =
      std::tuple{Field<R, std::int64_t>{"song_id", &R::song_id}, Field<R, std::string>{"title", &R::title},
                 Field<R, double>{"bpm", &R::bpm}, Field<R, std::string>{"key", &R::key},
                 Field<R, double>{"duration_secs", &R::duration_secs}};
};
