/*
 * Converts mixing records to JSON text and reads two of them back. Tables of keys and member
 * pointers drive both directions for the stem envelopes, so a writer and its reader cannot
 * disagree on a name. Each reader goes through one helper that parses the text while noting
 * repeated keys, runs a record-specific function on the result and puts the same prefix on errors
 * from either stage. The repeated keys are looked up by the path of the object that holds them,
 * which is why the path travels down with the nested value.
 */
#include "engine/mixing/records_json.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/json.h"

namespace engine::mixing {
namespace {

using platform::json::Json;
using platform::json::Parsed;
using Path = std::vector<std::string>;

// One number field of a stem envelope: its key, where it lives and, for an
// optional field, the value it takes when absent (which the field tables
// of platform/json_record.h do not express).
template <typename R>
struct NumberField {
  std::string_view key;
  double R::*member;
  // Empty marks a required field.
  std::optional<double> fallback;
};

// The order is part of the format, since the array form is read by position. Required fields must
// come first and number kEnvelopeMinArray: each later field needs a fallback, because a short
// array takes it without checking that there is one.
constexpr std::array<NumberField<crossfade::StemEnvelope>, 4> kEnvelopeFields = {{
    {"delay_frac", &crossfade::StemEnvelope::delay_frac, std::nullopt},
    {"duration_scale", &crossfade::StemEnvelope::duration_scale, std::nullopt},
    {"gain", &crossfade::StemEnvelope::gain, 1.0},
    {"pan", &crossfade::StemEnvelope::pan, 0.0},
}};
// An envelope's array form needs the two required values.
constexpr std::size_t kEnvelopeMinArray = 2;

// Also sets the order in which the reader checks the stems, so with several faults the one in the
// earliest stem here is reported.
constexpr std::array<std::pair<std::string_view, crossfade::StemEnvelope crossfade::StemEnvelopes::*>, 4> kStems = {{
    {"drums", &crossfade::StemEnvelopes::drums},
    {"bass", &crossfade::StemEnvelopes::bass},
    {"vocals", &crossfade::StemEnvelopes::vocals},
    {"other", &crossfade::StemEnvelopes::other},
}};

std::string dump(const Json& value, JsonLayout layout) {
  return layout == JsonLayout::Pretty ? platform::json::dump_pretty(value) : platform::json::dump(value);
}

// Tells whether the object at path held key more than once. An empty path means the outermost
// object, and {"bass"} the envelope stored under that key. The key alone would not do, since the
// four envelopes share their field names.
bool repeated(const Parsed& parsed, const Path& path, std::string_view key) {
  for (const auto& d : parsed.duplicates) {
    if (d.key == key && parsed.path(d) == path) return true;
  }
  return false;
}

std::string in_quotes(std::string_view key) { return "\"" + std::string(key) + "\""; }

template <typename R, std::size_t K>
Json write_numbers(const R& record, const std::array<NumberField<R>, K>& fields) {
  Json out = Json::object();
  for (const auto& f : fields) out[std::string(f.key)] = platform::json::number(record.*f.member);
  return out;
}

// Reads a record of numbers from an object by key, or from an array of
// min_array … K values in field order.
template <typename R, std::size_t K>
std::expected<R, std::string> read_numbers(const Json& value, const std::array<NumberField<R>, K>& fields,
                                           std::size_t min_array, const Parsed& parsed, const Path& path) {
  R record{};
  if (value.is_array()) {
    if (value.size() < min_array || value.size() > K) {
      // For envelopes this reads "2 to 4"; the other wording serves a table whose fields are all
      // required.
      const std::string count =
          min_array == K ? "exactly " + std::to_string(K) : std::to_string(min_array) + " to " + std::to_string(K);
      return std::unexpected("an array must hold " + count + " values");
    }
    for (std::size_t i = 0; i < K; ++i) {
      if (i >= value.size()) {
        // Safe to dereference only because the size check above guarantees that i is at least
        // min_array here. [0.5, 1] sets the first two fields and takes 1.0 for gain and 0.0 for
        // pan.
        record.*fields[i].member = *fields[i].fallback;
      } else if (!value[i].is_number()) {
        return std::unexpected(in_quotes(fields[i].key) + " is not a number");
      } else {
        record.*fields[i].member = value[i].template get<double>();
      }
    }
    return record;
  }
  if (!value.is_object()) return std::unexpected("not an object or an array");
  // Walking the table rather than the object is what lets unknown keys pass, even repeated ones.
  for (const auto& f : fields) {
    if (repeated(parsed, path, f.key)) return std::unexpected("repeated key " + in_quotes(f.key));
    const auto it = value.find(std::string(f.key));
    if (it == value.end()) {
      if (!f.fallback) return std::unexpected("missing key " + in_quotes(f.key));
      record.*f.member = *f.fallback;
    } else if (!it->is_number()) {
      // A null counts as present, so {"gain": null} ends here and does not take the fallback.
      return std::unexpected(in_quotes(f.key) + " is not a number");
    } else {
      record.*f.member = it->template get<double>();
    }
  }
  return record;
}

// Parses text and reads it with read(parsed); a failure of either is
// prefixed with what.
template <typename Read>
auto parse_and_read(std::string_view text, std::string_view what, Read read)
    -> decltype(read(std::declval<const Parsed&>())) {
  // The result type is that of read, which must therefore be a std::expected with a string error.
  // A parse failure returns before read is called, so read can rely on a complete value.
  auto parsed = platform::json::parse_noting_duplicates(text);
  if (!parsed) return std::unexpected(std::string(what) + parsed.error());
  auto record = read(*parsed);
  if (!record) return std::unexpected(std::string(what) + record.error());
  return record;
}

// The type is tested first, so {"Dj": null} reports that a name is expected and not an unknown
// style.
std::expected<djstyles::DjStyle, std::string> read_style(const Json& value) {
  if (!value.is_string()) return std::unexpected("expected a style name");
  const std::string name = value.get<std::string>();
  if (auto style = djstyles::style_from_text(name)) return *style;
  return std::unexpected("unknown style " + in_quotes(name));
}

Json write_envelopes(const crossfade::StemEnvelopes& envelopes) {
  Json out = Json::object();
  for (const auto& [key, member] : kStems) out[std::string(key)] = write_numbers(envelopes.*member, kEnvelopeFields);
  return out;
}

}  // namespace

std::string to_json(const dj_profile::ScoreWeights& weights, JsonLayout layout) {
  return dump(platform::json::to_json(weights), layout);
}

std::string to_json(djstyles::DjStyle style) { return platform::json::dump(Json(djstyles::text(style))); }

std::string to_json(const crossfade::EqMode& mode) {
  if (!mode.dj) return platform::json::dump(Json("Off"));
  Json out = Json::object();
  out["Dj"] = djstyles::text(*mode.dj);
  return platform::json::dump(out);
}

std::expected<crossfade::EqMode, std::string> eq_mode_from_json(std::string_view text) {
  return parse_and_read(text,
                        "invalid EQ mode: ", [](const Parsed& parsed) -> std::expected<crossfade::EqMode, std::string> {
                          const Json& value = parsed.value;
                          if (value.is_string() && value.get<std::string>() == "Off") return crossfade::EqMode::off();
                          // The size alone does not reveal a key given twice, as in {"Dj": "A",
                          // "Dj": "B"}, so the noted duplicates are tested too. They are not
                          // filtered by path: a repeat at any depth fails the read.
                          if (!value.is_object() || value.size() != 1 || !parsed.duplicates.empty()) {
                            return std::unexpected("expected \"Off\" or an object with the single key \"Dj\"");
                          }
                          // Only null is accepted beside "Off"; {"Off": 1} falls through to the
                          // search for "Dj" and fails there.
                          if (const auto off = value.find("Off"); off != value.end() && off->is_null())
                            return crossfade::EqMode::off();
                          const auto dj = value.find("Dj");
                          if (dj == value.end())
                            return std::unexpected("expected \"Off\" or an object with the single key \"Dj\"");
                          auto style = read_style(*dj);
                          if (!style) return std::unexpected(style.error());
                          return crossfade::EqMode::with(*style);
                        });
}

std::string to_json(const crossfade::StemEnvelope& envelope, JsonLayout layout) {
  return dump(write_numbers(envelope, kEnvelopeFields), layout);
}

std::string to_json(const crossfade::StemEnvelopes& envelopes, JsonLayout layout) {
  return dump(write_envelopes(envelopes), layout);
}

std::expected<crossfade::StemEnvelopes, std::string> stem_envelopes_from_json(std::string_view text) {
  return parse_and_read(text, "invalid stem envelopes: ",
                        [](const Parsed& parsed) -> std::expected<crossfade::StemEnvelopes, std::string> {
                          const Json& value = parsed.value;
                          if (!value.is_object()) return std::unexpected("not an object");
                          crossfade::StemEnvelopes envelopes;
                          for (const auto& [key, member] : kStems) {
                            const std::string name(key);
                            // Checked before the value is looked at, because the object offers
                            // only one value for a repeated key.
                            if (repeated(parsed, {}, key)) return std::unexpected("repeated key " + in_quotes(key));
                            const auto it = value.find(name);
                            if (it == value.end()) return std::unexpected("missing key " + in_quotes(key));
                            // The path holds the stem's key so that repeats inside this envelope
                            // are told apart from those in its siblings.
                            auto envelope = read_numbers(*it, kEnvelopeFields, kEnvelopeMinArray, parsed, Path{name});
                            // The prefixes build up outwards: a bass envelope without its second
                            // field ends as "invalid stem envelopes: bass: missing key
                            // "duration_scale"".
                            if (!envelope) return std::unexpected(name + ": " + envelope.error());
                            envelopes.*member = *envelope;
                          }
                          return envelopes;
                        });
}

}  // namespace engine::mixing
