// The JSON form of the session document.  Each record is one field table
// (platform/json_record.h) of its keys in field order with the member each
// key fills; the table drives both the reader (the strict reader of
// platform/json_strict_reader.h: object form by key, array form by
// position) and the writer here, which give the document's own error
// texts, each with the place of the fault.
#include <cmath>
#include <tuple>
#include <type_traits>

#include "platform/json.h"
#include "platform/json_strict_reader.h"
#include "session/model.h"

// The document's records.  A Field must be given; a FieldDefaulted, and any
// std::optional member, may be left out and then keeps the record's default,
// also off the end of a record's array form (the Reader's rule below).

// The cut of a library song that a block plays, by the song's id and two
// times in it.
template <>
struct platform::json::Fields<session::SourceRange> {
  using R = session::SourceRange;
  static constexpr std::string_view name = "SourceRange";
  static constexpr auto fields =
      std::tuple{Field<R, std::int64_t>{"song_id", &R::song_id}, Field<R, double>{"start_secs", &R::start_secs},
                 Field<R, double>{"end_secs", &R::end_secs}};
};

// A sung word, timed from the start of its block's cut.
template <>
struct platform::json::Fields<session::Word> {
  using R = session::Word;
  static constexpr std::string_view name = "Word";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"text", &R::text},
                                            Field<R, double>{"start", &R::start}, Field<R, double>{"end", &R::end}};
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

// ---- reading ----

// The document's reader: the strict reader's, with the effects' parameter
// maps.
class Reader : public platform::json::StrictReader<Reader> {
 public:
  using StrictReader::read;
  using StrictReader::StrictReader;

  static constexpr std::string_view kFloatRange = "an f32 within its range";
  static constexpr bool kTrailingFieldsMayBeLeftOff = true;

  // A parameter map: its entries are not record fields, so a name given
  // twice is no error and the last value stays (as the parser keeps it).
  platform::json::StrictStatus read(const Json& v, EffectParams& out) {
    if (!v.is_object()) return invalid_type(v, "a map");
    out.clear();
    for (const auto& [name, value] : v.items()) {
      EffectParam param;
      if (auto s = read_at(std::string_view(name), value, param); !s) return s;
      out.insert_or_assign(name, std::move(param));
    }
    return {};
  }

  platform::json::StrictStatus read(const Json& v, EffectParam& out) {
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
};

// ---- writing ----

class Writer {
 public:
  // Why the first value that could not be written was refused, if any.
  const std::optional<std::string>& fault() const { return fault_; }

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
    fault_ = where + " is not a finite number (" + value + ")";
  }

  Path path_;  // the parts of the field path as written in messages: ".key", "[i]"
  std::optional<std::string> fault_;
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
  if (writer.fault()) return std::unexpected(SessionError{SessionErrorKind::Json, *writer.fault()});
  return platform::json::dump_pretty(document);
}

}  // namespace session
