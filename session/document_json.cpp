// The JSON form of the session document.  Each record is one field table
// (platform/json_record.h) of its keys in field order with the member each
// key fills; the table drives both the reader (object form by key, array
// form by position) and the writer here, which give the document's own
// error texts, each with the place of the fault.
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>

#include "platform/float_range.h"
#include "platform/json.h"
#include "session/model.h"

// The document's records.  A Field must be given; a FieldDefaulted, and any
// std::optional member, may be left out and then keeps the record's default.

// The cut of a library song that a block plays, by the song's id and two
// times in it.
template <>
struct platform::json::Fields<session::SourceRange> {
  using R = session::SourceRange;
  static constexpr std::string_view name = "SourceRange";
  static constexpr auto fields = std::tuple{Field<R, std::int64_t>{"song_id", &R::song_id},
                                            Field<R, double>{"start_secs", &R::start_secs},
                                            Field<R, double>{"end_secs", &R::end_secs}};
};

// A sung word, timed from the start of its block's cut.
template <>
struct platform::json::Fields<session::Word> {
  using R = session::Word;
  static constexpr std::string_view name = "Word";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"text", &R::text},
                                            Field<R, double>{"start", &R::start},
                                            Field<R, double>{"end", &R::end}};
};

// A block: its level, pitch, stretch and fades may be left out.
template <>
struct platform::json::Fields<session::LyricBlock> {
  using R = session::LyricBlock;
  static constexpr std::string_view name = "LyricBlock";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"id", &R::id},
                 Field<R, double>{"start_in_session_secs", &R::start_in_session_secs},
                 Field<R, double>{"duration_secs", &R::duration_secs},
                 Field<R, session::SourceRange>{"source", &R::source},
                 Field<R, std::vector<session::Word>>{"words", &R::words},
                 FieldDefaulted<R, float>{"gain", &R::gain},
                 FieldDefaulted<R, float>{"pitch_shift_semitones", &R::pitch_shift_semitones},
                 FieldDefaulted<R, float>{"time_stretch", &R::time_stretch},
                 FieldDefaulted<R, double>{"fade_in_secs", &R::fade_in_secs},
                 FieldDefaulted<R, double>{"fade_out_secs", &R::fade_out_secs}};
};

// Track effects and master effects have one form: a type, and parameters
// that may be left out.
template <class E>
struct EffectFields {
  static constexpr auto fields =
      std::tuple{platform::json::Field<E, std::string>{"type", &E::type},
                 platform::json::FieldDefaulted<E, session::EffectParams>{"params", &E::params}};
};

template <>
struct platform::json::Fields<session::Effect> : EffectFields<session::Effect> {
  static constexpr std::string_view name = "Effect";
};

template <>
struct platform::json::Fields<session::MasterEffect> : EffectFields<session::MasterEffect> {
  static constexpr std::string_view name = "MasterEffect";
};

// A track: its level, balance, mute, solo and effects may be left out.
template <>
struct platform::json::Fields<session::LyricTrack> {
  using R = session::LyricTrack;
  static constexpr std::string_view name = "LyricTrack";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"id", &R::id},
                                            Field<R, std::string>{"name", &R::name},
                                            FieldDefaulted<R, float>{"gain", &R::gain},
                                            FieldDefaulted<R, float>{"pan", &R::pan},
                                            FieldDefaulted<R, bool>{"mute", &R::mute},
                                            FieldDefaulted<R, bool>{"solo", &R::solo},
                                            Field<R, std::vector<session::LyricBlock>>{"blocks", &R::blocks},
                                            FieldDefaulted<R, std::vector<session::Effect>>{"effects", &R::effects}};
};

// Who made the document and how: only the time must be given.
template <>
struct platform::json::Fields<session::SessionMetadata> {
  using R = session::SessionMetadata;
  static constexpr std::string_view name = "SessionMetadata";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"created_at", &R::created_at},
                                            Field<R, std::optional<std::string>>{"created_by", &R::created_by},
                                            Field<R, std::optional<std::string>>{"agent_prompt", &R::agent_prompt},
                                            Field<R, std::optional<std::string>>{"tool_version", &R::tool_version}};
};

// The document: its tempo, bars, rate, channels, snap and master effects
// may be left out.
template <>
struct platform::json::Fields<session::LyricSession> {
  using R = session::LyricSession;
  static constexpr std::string_view name = "LyricSession";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"schema", &R::schema},
                 Field<R, std::string>{"id", &R::id},
                 Field<R, std::string>{"title", &R::title},
                 Field<R, double>{"duration_secs", &R::duration_secs},
                 Field<R, std::optional<double>>{"bpm", &R::bpm},
                 Field<R, std::optional<std::uint32_t>>{"bars", &R::bars},
                 FieldDefaulted<R, std::uint32_t>{"sample_rate", &R::sample_rate},
                 FieldDefaulted<R, std::uint16_t>{"channels", &R::channels},
                 Field<R, std::optional<std::uint32_t>>{"snap_subdivision", &R::snap_subdivision},
                 Field<R, std::vector<session::LyricTrack>>{"tracks", &R::tracks},
                 FieldDefaulted<R, std::vector<session::MasterEffect>>{"master_effects", &R::master_effects},
                 Field<R, session::SessionMetadata>{"metadata", &R::metadata}};
};

namespace session {
namespace {

using platform::json::Fields;
using platform::json::Json;
using platform::json::Record;

// Where a value sits: keys and decimal array indices from the root.
using Path = std::vector<std::string>;

// A failure of the reader or writer, and where it happened.
struct Fault {
  std::string message;
  Path path;
};
using Status = std::expected<void, Fault>;

// Whether a field's key may be left out of the document.
template <class R, class M>
constexpr bool may_be_missing(const platform::json::Field<R, M>&) {
  return platform::json::is_optional_v<M>;
}
template <class R, class M>
constexpr bool may_be_missing(const platform::json::FieldDefaulted<R, M>&) {
  return true;
}

template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Fields<R>::fields)>>;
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
    if (std::abs(d) >= platform::kFloatOverflow) {
      return fail(platform::json::invalid_value(v, "an f32 within its range"));
    }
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

  template <Record R>
  Status read(const Json& v, R& out) {
    constexpr auto& fields = Fields<R>::fields;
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
      status = invalid_type(v, "struct " + std::string(Fields<R>::name));
    }
    return status;
  }

 private:
  template <class R, class F>
  Status read_by_key(const Json& object, const F& f, R& out) {
    const auto it = object.find(f.key);
    if (it == object.end()) {
      if (may_be_missing(f)) return {};
      return fail("missing field `" + std::string(f.key) + "`");
    }
    path_.emplace_back(f.key);
    auto s = read(*it, out.*f.member);
    path_.pop_back();
    return s;
  }

  template <class R, class F>
  Status read_by_position(const Json& array, std::size_t index, const F& f, R& out) {
    if (index >= array.size()) {
      if (may_be_missing(f)) return {};
      return fail("invalid length " + std::to_string(array.size()) + ", expected struct " +
                  std::string(Fields<R>::name) + " with " + std::to_string(field_count<R>()) + " elements");
    }
    path_.push_back(std::to_string(index));
    auto s = read(array[index], out.*f.member);
    path_.pop_back();
    return s;
  }

  // A field of this record given twice in the object being read.
  template <class Table>
  std::optional<std::string> duplicate_field(const Table& fields) const {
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

  template <Record R>
  Json write(const R& record) {
    Json out = Json::object();
    std::apply(
        [&](const auto&... f) {
          ((path_.push_back((path_.empty() ? "" : ".") + std::string(f.key)),
            out[std::string(f.key)] = write(record.*f.member), path_.pop_back()),
           ...);
        },
        Fields<R>::fields);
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
