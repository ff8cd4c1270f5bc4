// The JSON form of a section: an object with its seven keys in field order
// and the kind as its name; read back from such an object (any key order)
// or from an array of the seven values in that order.
#include <array>

#include <nlohmann/json.hpp>

#include "engine/analysis/beat_grid.h"

namespace engine::beat_grid {
namespace {

constexpr std::array<std::string_view, 6> kKindNames = {"Intro", "Verse", "Chorus", "Bridge", "Outro", "Other"};
constexpr std::array<const char*, 7> kKeys = {"kind",          "bar_start",   "bar_end",   "time_start_secs",
                                              "time_end_secs", "mean_energy", "confidence"};

std::unexpected<std::string> invalid(std::string_view cause) {
  return std::unexpected("invalid section: " + std::string(cause));
}

// Fills the field named by kKeys[index] from v.
template <typename Json>
std::expected<void, std::string> read_field(Section& s, std::size_t index, const Json& v) {
  const std::string key = kKeys[index];
  if (index == 0) {
    if (!v.is_string()) return invalid("\"kind\" is not a text");
    const auto& name = v.template get_ref<const std::string&>();
    const auto kind = section_kind_from_text(name);
    if (!kind) return invalid("unknown kind \"" + name + "\"");
    s.kind = *kind;
    return {};
  }
  if (index <= 2) {
    // A value built in code may be a signed integer; one parsed from text
    // that is not negative is always unsigned.
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.template get<std::int64_t>() < 0)) {
      return invalid("\"" + key + "\" is not an unsigned integer");
    }
    (index == 1 ? s.bar_start : s.bar_end) = v.template get<std::size_t>();
    return {};
  }
  if (!v.is_number()) return invalid("\"" + key + "\" is not a number");
  const auto x = v.template get<double>();
  switch (index) {
    case 3: s.time_start_secs = x; break;
    case 4: s.time_end_secs = x; break;
    case 5: s.mean_energy = x; break;
    default: s.confidence = x; break;
  }
  return {};
}

template <typename Json>
std::expected<Section, std::string> read_section(const Json& value) {
  Section s;
  if (value.is_array()) {
    if (value.size() != kKeys.size()) return invalid("an array must hold exactly 7 values");
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (auto r = read_field(s, i, value[i]); !r) return std::unexpected(r.error());
    }
    return s;
  }
  if (!value.is_object()) return invalid("not an object or an array");
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const auto it = value.find(kKeys[i]);
    if (it == value.end()) return invalid(std::string("missing key \"") + kKeys[i] + "\"");
    if (auto r = read_field(s, i, *it); !r) return std::unexpected(r.error());
  }
  return s;
}

}  // namespace

std::string_view text(SectionKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : kKindNames.back();
}

std::optional<SectionKind> section_kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == text) return static_cast<SectionKind>(i);
  }
  return std::nullopt;
}

nlohmann::ordered_json to_json(const Section& section) {
  nlohmann::ordered_json j;
  j[kKeys[0]] = text(section.kind);
  j[kKeys[1]] = section.bar_start;
  j[kKeys[2]] = section.bar_end;
  j[kKeys[3]] = section.time_start_secs;
  j[kKeys[4]] = section.time_end_secs;
  j[kKeys[5]] = section.mean_energy;
  j[kKeys[6]] = section.confidence;
  return j;
}

std::expected<Section, std::string> section_from_json(const nlohmann::ordered_json& value) {
  return read_section(value);
}

std::expected<Section, std::string> section_from_json(const nlohmann::json& value) { return read_section(value); }

}  // namespace engine::beat_grid
