// JSON forms that several corvane-probe subcommands print.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/lyrics/lyrics.h"

namespace probe {

// words (word, text, start, end, probability each), language, has_vocals.
nlohmann::ordered_json lyric_result_json(const engine::LyricResult& lyrics);

}  // namespace probe
