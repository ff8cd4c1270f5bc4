// The texts of section kinds: the names given to the reader and writer of
// the section's JSON form (the tables in sections.h).
#include <algorithm>

#include "engine/analysis/sections.h"

namespace engine::beat_grid {

std::string_view text(SectionKind kind) { return platform::json::choice_text(kind); }

std::optional<SectionKind> section_kind_from_text(std::string_view text) {
  constexpr auto& names = platform::json::Choices<SectionKind>::names;
  const auto it = std::find(names.begin(), names.end(), text);
  if (it == names.end()) return std::nullopt;
  return static_cast<SectionKind>(it - names.begin());
}

}  // namespace engine::beat_grid
