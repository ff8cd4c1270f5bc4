// The JSON form of the session document.  Each record is one table of its
// keys in field order with the member each key fills; the table drives both
// the reader (object form by key, array form by position) and the writer.
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>

#include "platform/json.h"
#include "session/model.h"

namespace session {
namespace {

using platform::json::Json;

// The smallest magnitude that rounds to infinity as an f32: the largest
// float plus half its last place.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Where a value sits: keys and decimal array indices from the root.
using Path = std::vector<std::string>;

// A failure of the reader or writer, and where it happened.
struct Fault {
  std::string message;
  Path path;
};
using Status = std::expected<void, Fault>;

// Whether a field must be given.  Optional members may always be left out.
enum class Need { Required, Defaulted };

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Need need;
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class R, class M>
constexpr Need need_of(const Field<R, M>& f) {
  return is_optional_v<M> ? Need::Defaulted : f.need;
}

constexpr Need kRequired = Need::Required;
constexpr Need kDefaulted = Need::Defaulted;

// Specialised for each record: its name in messages and its field table.
template <class R>
struct Record;

template <class R>
concept IsRecord = requires {
  Record<R>::fields;
};

template <>
struct Record<SourceRange> {
  static constexpr std::string_view name = "SourceRange";
  static constexpr auto fields = std::tuple{
      Field<SourceRange, std::int64_t>{"song_id", &SourceRange::song_id, kRequired},
      Field<SourceRange, double>{"start_secs", &SourceRange::start_secs, kRequired},
      Field<SourceRange, double>{"end_secs", &SourceRange::end_secs, kRequired},
  };
};

template <>
struct Record<Word> {
  static constexpr std::string_view name = "Word";
  static constexpr auto fields = std::tuple{
      Field<Word, std::string>{"text", &Word::text, kRequired},
      Field<Word, double>{"start", &Word::start, kRequired},
      Field<Word, double>{"end", &Word::end, kRequired},
  };
};

template <>
struct Record<LyricBlock> {
  static constexpr std::string_view name = "LyricBlock";
  static constexpr auto fields = std::tuple{
      Field<LyricBlock, std::string>{"id", &LyricBlock::id, kRequired},
      Field<LyricBlock, double>{"start_in_session_secs", &LyricBlock::start_in_session_secs, kRequired},
      Field<LyricBlock, double>{"duration_secs", &LyricBlock::duration_secs, kRequired},
      Field<LyricBlock, SourceRange>{"source", &LyricBlock::source, kRequired},
      Field<LyricBlock, std::vector<Word>>{"words", &LyricBlock::words, kRequired},
      Field<LyricBlock, float>{"gain", &LyricBlock::gain, kDefaulted},
      Field<LyricBlock, float>{"pitch_shift_semitones", &LyricBlock::pitch_shift_semitones, kDefaulted},
      Field<LyricBlock, float>{"time_stretch", &LyricBlock::time_stretch, kDefaulted},
      Field<LyricBlock, double>{"fade_in_secs", &LyricBlock::fade_in_secs, kDefaulted},
      Field<LyricBlock, double>{"fade_out_secs", &LyricBlock::fade_out_secs, kDefaulted},
  };
};

template <>
struct Record<Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr auto fields = std::tuple{
      Field<Effect, std::string>{"type", &Effect::type, kRequired},
      Field<Effect, EffectParams>{"params", &Effect::params, kDefaulted},
  };
};

template <>
struct Record<MasterEffect> {
  static constexpr std::string_view name = "MasterEffect";
  static constexpr auto fields = std::tuple{
      Field<MasterEffect, std::string>{"type", &MasterEffect::type, kRequired},
      Field<MasterEffect, EffectParams>{"params", &MasterEffect::params, kDefaulted},
  };
};

template <>
struct Record<LyricTrack> {
  static constexpr std::string_view name = "LyricTrack";
  static constexpr auto fields = std::tuple{
      Field<LyricTrack, std::string>{"id", &LyricTrack::id, kRequired},
      Field<LyricTrack, std::string>{"name", &LyricTrack::name, kRequired},
      Field<LyricTrack, float>{"gain", &LyricTrack::gain, kDefaulted},
      Field<LyricTrack, float>{"pan", &LyricTrack::pan, kDefaulted},
      Field<LyricTrack, bool>{"mute", &LyricTrack::mute, kDefaulted},
      Field<LyricTrack, bool>{"solo", &LyricTrack::solo, kDefaulted},
      Field<LyricTrack, std::vector<LyricBlock>>{"blocks", &LyricTrack::blocks, kRequired},
      Field<LyricTrack, std::vector<Effect>>{"effects", &LyricTrack::effects, kDefaulted},
  };
};

template <>
struct Record<SessionMetadata> {
  static constexpr std::string_view name = "SessionMetadata";
  static constexpr auto fields = std::tuple{
      Field<SessionMetadata, std::string>{"created_at", &SessionMetadata::created_at, kRequired},
      Field<SessionMetadata, std::optional<std::string>>{"created_by", &SessionMetadata::created_by, kDefaulted},
      Field<SessionMetadata, std::optional<std::string>>{"agent_prompt", &SessionMetadata::agent_prompt, kDefaulted},
      Field<SessionMetadata, std::optional<std::string>>{"tool_version", &SessionMetadata::tool_version, kDefaulted},
  };
};

template <>
struct Record<LyricSession> {
  static constexpr std::string_view name = "LyricSession";
  static constexpr auto fields = std::tuple{
      Field<LyricSession, std::string>{"schema", &LyricSession::schema, kRequired},
      Field<LyricSession, std::string>{"id", &LyricSession::id, kRequired},
      Field<LyricSession, std::string>{"title", &LyricSession::title, kRequired},
      Field<LyricSession, double>{"duration_secs", &LyricSession::duration_secs, kRequired},
      Field<LyricSession, std::optional<double>>{"bpm", &LyricSession::bpm, kDefaulted},
      Field<LyricSession, std::optional<std::uint32_t>>{"bars", &LyricSession::bars, kDefaulted},
      Field<LyricSession, std::uint32_t>{"sample_rate", &LyricSession::sample_rate, kDefaulted},
      Field<LyricSession, std::uint16_t>{"channels", &LyricSession::channels, kDefaulted},
      Field<LyricSession, std::optional<std::uint32_t>>{"snap_subdivision", &LyricSession::snap_subdivision,
                                                        kDefaulted},
      Field<LyricSession, std::vector<LyricTrack>>{"tracks", &LyricSession::tracks, kRequired},
      Field<LyricSession, std::vector<MasterEffect>>{"master_effects", &LyricSession::master_effects, kDefaulted},
      Field<LyricSession, SessionMetadata>{"metadata", &LyricSession::metadata, kRequired},
  };
};

template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;
}

// ---- reading ----

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
}

class Reader {
 public:
  // The parsed text's repeated keys, each with the path of its object.
  explicit Reader(const platform::json::Parsed& parsed) {
    for (const auto& d : parsed.duplicates) duplicates_.push_back({parsed.path(d), d.key});
  }

  Status read(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return {};
  }

  Status read(const Json& v, bool& out) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return {};
  }

  Status read(const Json& v, double& out) {
    if (!v.is_number()) return invalid_type(v, "f64");
    out = v.get<double>();
    return {};
  }

  // A number beyond the f32 range would become infinite, and an infinite
  // gain could not be written back: such a value is refused.
  Status read(const Json& v, float& out) {
    if (!v.is_number()) return invalid_type(v, "f32");
    const double d = v.get<double>();
    if (std::abs(d) >= kFloatOverflow) return fail(platform::json::invalid_value(v, "an f32 within its range"));
    out = static_cast<float>(d);
    return {};
  }

  template <class T>
  requires std::is_integral_v<T> Status read(const Json& v, T& out) {
    constexpr std::string_view name = integer_name<T>();
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range(v, name);
      out = static_cast<T>(u);
      return {};
    }
    if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // The parser gives negatives only as signed, and "-0" as a signed 0.
        if (i != 0) return out_of_range(v, name);
      } else if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
        return out_of_range(v, name);
      }
      out = static_cast<T>(i);
      return {};
    }
    return invalid_type(v, name);
  }

  template <class T>
  Status read(const Json& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    T value{};
    if (auto s = read(v, value); !s) return s;
    out = std::move(value);
    return {};
  }

  template <class T>
  Status read(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      path_.push_back(std::to_string(i));
      T item{};
      auto s = read(v[i], item);
      path_.pop_back();
      if (!s) return s;
      out.push_back(std::move(item));
    }
    return {};
  }

  // A parameter map: its entries are not record fields, so a name given
  // twice is no error and the last value stays (as the parser keeps it).
  Status read(const Json& v, EffectParams& out) {
    if (!v.is_object()) return invalid_type(v, "a map");
    out.clear();
    for (const auto& [name, value] : v.items()) {
      path_.push_back(name);
      EffectParam param;
      auto s = read(value, param);
      path_.pop_back();
      if (!s) return s;
      out.insert_or_assign(name, std::move(param));
    }
    return {};
  }

  Status read(const Json& v, EffectParam& out) {
    if (v.is_number()) {
      out = v.get<double>();
    } else if (v.is_boolean()) {
      out = v.get<bool>();
    } else if (v.is_string()) {
      out = v.get<std::string>();
    } else {
      return fail("data did not match any variant of untagged enum EffectParam");
    }
    return {};
  }

  template <IsRecord R>
  Status read(const Json& v, R& out) {
    constexpr auto& fields = Record<R>::fields;
    constexpr std::size_t count = field_count<R>();
    Status status;
    if (v.is_object()) {
      if (auto dup = duplicate_field(fields); dup) return fail("duplicate field `" + *dup + "`");
      std::apply([&](const auto&... f) { ((status = read_by_key(v, f, out)) && ...); }, fields);
    } else if (v.is_array()) {
      std::size_t i = 0;
      std::apply([&](const auto&... f) { ((status = read_by_position(v, i++, f, out)) && ...); }, fields);
      if (status && v.size() > count) {
        status = fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
      }
    } else {
      status = invalid_type(v, "struct " + std::string(Record<R>::name));
    }
    return status;
  }

 private:
  template <class R, class M>
  Status read_by_key(const Json& object, const Field<R, M>& f, R& out) {
    const auto it = object.find(f.key);
    if (it == object.end()) {
      if (need_of(f) == Need::Defaulted) return {};
      return fail("missing field `" + std::string(f.key) + "`");
    }
    path_.emplace_back(f.key);
    auto s = read(*it, out.*f.member);
    path_.pop_back();
    return s;
  }

  template <class R, class M>
  Status read_by_position(const Json& array, std::size_t index, const Field<R, M>& f, R& out) {
    if (index >= array.size()) {
      if (need_of(f) == Need::Defaulted) return {};
      return fail("invalid length " + std::to_string(array.size()) + ", expected struct " +
                  std::string(Record<R>::name) + " with " + std::to_string(field_count<R>()) + " elements");
    }
    path_.push_back(std::to_string(index));
    auto s = read(array[index], out.*f.member);
    path_.pop_back();
    return s;
  }

  // A field of this record given twice in the object being read.
  template <class Fields>
  std::optional<std::string> duplicate_field(const Fields& fields) const {
    for (const auto& d : duplicates_) {
      if (d.object != path_) continue;
      bool is_field = false;
      std::apply([&](const auto&... f) { ((is_field = is_field || f.key == d.key), ...); }, fields);
      if (is_field) return d.key;
    }
    return std::nullopt;
  }

  std::unexpected<Fault> fail(std::string message) const { return std::unexpected(Fault{std::move(message), path_}); }
  std::unexpected<Fault> invalid_type(const Json& v, std::string_view expected) const {
    return fail(platform::json::invalid_type(v, expected));
  }
  std::unexpected<Fault> out_of_range(const Json& v, std::string_view expected) const {
    return fail(platform::json::invalid_value(v, expected));
  }

  struct Repeat {
    Path object;
    std::string key;
  };
  std::vector<Repeat> duplicates_;
  Path path_;
};

// ---- writing ----

class Writer {
 public:
  // The first value that could not be written, if any.
  const std::optional<Fault>& fault() const { return fault_; }

  Json write(const std::string& v) { return v; }
  Json write(bool v) { return v; }
  Json write(double v) {
    if (!std::isfinite(v)) not_finite(v);
    return platform::json::number(v);
  }
  Json write(float v) {
    if (!std::isfinite(v)) not_finite(v);
    return platform::json::number(v);
  }
  template <class T>
  requires std::is_integral_v<T> Json write(T v) { return v; }

  template <class T>
  Json write(const std::optional<T>& v) {
    return v ? write(*v) : Json(nullptr);
  }

  template <class T>
  Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (std::size_t i = 0; i < v.size(); ++i) {
      path_.push_back("[" + std::to_string(i) + "]");
      out.push_back(write(v[i]));
      path_.pop_back();
    }
    return out;
  }

  Json write(const EffectParams& params) {
    Json out = Json::object();
    for (const auto& [name, value] : params) {
      path_.push_back("." + name);
      out[name] = std::visit([this](const auto& x) { return write(x); }, value);
      path_.pop_back();
    }
    return out;
  }

  template <IsRecord R>
  Json write(const R& record) {
    Json out = Json::object();
    std::apply(
        [&](const auto&... f) {
          ((path_.push_back((path_.empty() ? "" : ".") + std::string(f.key)),
            out[std::string(f.key)] = write(record.*f.member), path_.pop_back()),
           ...);
        },
        Record<R>::fields);
    return out;
  }

 private:
  void not_finite(double v) {
    if (fault_) return;
    std::string where;
    for (const auto& part : path_) where += part;
    const char* value = std::isnan(v) ? "NaN" : v > 0 ? "inf" : "-inf";
    fault_ = Fault{where + " is not a finite number (" + value + ")", {}};
  }

  Path path_;  // the parts of the field path as written in messages: ".key", "[i]"
  std::optional<Fault> fault_;
};

std::string at_position(std::string_view text, const Path& path) {
  const auto at = platform::json::end_of_value(text, path);
  if (!at) return "";
  return " at line " + std::to_string(at->line) + ", column " + std::to_string(at->column);
}

}  // namespace

std::expected<LyricSession, SessionError> LyricSession::from_json(std::string_view text) {
  auto parsed = platform::json::parse_noting_duplicates(text);
  if (!parsed) return std::unexpected(SessionError{SessionErrorKind::Json, std::move(parsed.error())});
  LyricSession session;
  Reader reader(*parsed);
  if (auto s = reader.read(parsed->value, session); !s) {
    return std::unexpected(SessionError{SessionErrorKind::Json, s.error().message + at_position(text, s.error().path)});
  }
  if (session.schema != kSchema) {
    return std::unexpected(
        SessionError{SessionErrorKind::InvalidSession,
                     "schema " + session.schema + " not supported (expected " + std::string(kSchema) + ")"});
  }
  return session;
}

std::expected<std::string, SessionError> LyricSession::to_json() const {
  Writer writer;
  const Json document = writer.write(*this);
  if (writer.fault()) return std::unexpected(SessionError{SessionErrorKind::Json, writer.fault()->message});
  return platform::json::dump_pretty(document);
}

}  // namespace session
