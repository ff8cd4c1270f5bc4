// The addresses and keys of the outside services, read from the settings
// file <config dir>/com.corvane.app/online.json (an object of texts).  A
// key that is absent, not text, or a file that is missing or unreadable
// gives the built-in value; nothing is cached, so every call reads the file
// again.  Settings hold no secret of the user: the service keys here are
// the application's own, public in every copy.
//
// Thread rules: safe from any thread; reads the environment and the file.
#pragma once

#include <string>
#include <string_view>

namespace desktop::online {

// Keys of the settings file and their built-in values.
inline constexpr std::string_view kModelHostKey = "model_repository_url";
inline constexpr std::string_view kModelHostDefault = "https://huggingface.co/ggerganov/whisper.cpp";
inline constexpr std::string_view kSmallModelSha256Key = "model_sha256_small_en";
inline constexpr std::string_view kMediumModelSha256Key = "model_sha256_medium_en";

// The text under key, or fallback.
std::string setting(std::string_view key, std::string_view fallback);

}  // namespace desktop::online
