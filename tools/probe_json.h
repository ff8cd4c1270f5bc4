// JSON forms that several corvane-probe subcommands print.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "engine/analysis/phrases.h"
#include "engine/analysis/sections.h"
#include "engine/lyrics/lyrics.h"

namespace probe {

// words (word, text, start, end, probability each), language, has_vocals.
nlohmann::ordered_json lyric_result_json(const engine::LyricResult& lyrics);

// An array of time_secs, bar_index, strength, period_bars, one a boundary.
nlohmann::ordered_json phrases_json(const std::vector<engine::beat_grid::PhraseBoundary>& phrases);

// An array of the sections in their record form (engine/analysis/sections.h).
nlohmann::ordered_json sections_json(const std::vector<engine::beat_grid::Section>& sections);

}  // namespace probe
