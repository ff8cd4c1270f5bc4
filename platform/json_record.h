// Records and their JSON forms, each described once by a table of fields.
//
// A record is a plain struct.  Its table, a specialisation of Fields next to
// the struct, names the record and lists its fields in order, each with its
// key and its member.  That one table drives the writer and the reader, so a
// new record adds a table, not code:
//
//   struct Marker {
//     double time_secs = 0.0;
//     std::string label;
//   };
//   template <>
//   struct platform::json::Fields<Marker> {
//     static constexpr std::string_view name = "marker";
//     static constexpr auto fields = std::tuple{Field<Marker, double>{"time_secs", &Marker::time_secs},
//                                               Field<Marker, std::string>{"label", &Marker::label}};
//   };
//
// This header shows no JSON library type, so engine and session headers hold
// the tables of their file formats, and their .cpp files read and write
// those files with to_text and from_text below without compiling the JSON
// library.  platform/json.h adds to_json and from_json for a record that is
// one value inside a larger JSON value; platform/json_strict_reader.h reads
// records from the same tables in the wording of a strict JSON reader, with
// the place of each fault (the session document and the command
// arguments).
//
// Field types and their JSON forms:
//   double                    a number; NaN and infinities are written as null
//   float                     the shortest decimal that reads back as the same
//                             float (0.1f is 0.1); NaN and infinities as null
//   std::int64_t, std::uint64_t (std::size_t), std::uint32_t, std::uint8_t
//                             an integer
//   bool                      true or false
//   std::string               a string; ill-formed UTF-8 is written as U+FFFD
//   an enum E with Choices<E> one of E's texts: value v is names[v]; a value
//                             past the last text is written as the last text
//                             (a FieldNamed field takes its texts elsewhere)
//   std::pair<double, double> an array of the two numbers
//   a type T with Converter<T> the JSON text that Converter<T>::write gives,
//                             read back by Converter<T>::read
//   a record R with its own table
//                             R's form
//   std::vector<T> of any type T above
//                             an array of T's forms
//   std::optional<T> of any type T above
//                             T's form, or null for none (null reads as none)
// Any other field type fails to compile when the record is written or read.
//
// Writing gives an object whose keys follow the table's order.  Reading
// takes an object holding every key (in any order; other keys are ignored;
// the key of a FieldOr or a FieldDefaulted may be missing) or an array of exactly one value per
// field in table order.  Reading from text (from_text) also refuses a key
// of the record given twice in one object, also within its fields' values.
// It fails with "invalid {name}: " and the cause:
//   "not an object or an array"
//   "an array must hold exactly {count} values"
//   "missing key \"{key}\""
//   "\"{key}\" is not a number"             (double, float)
//   "\"{key}\" is not an integer"           (std::int64_t)
//   "\"{key}\" is not an unsigned integer"  (std::uint64_t, std::uint32_t, std::uint8_t)
//   "\"{key}\" is out of range"             (an integer or float that the field's type cannot hold)
//   "\"{key}\" is not a boolean"
//   "\"{key}\" is not a text"               (std::string, enum)
//   "unknown {key} \"{text}\""              (an enum text not among E's texts)
//   "\"{key}\" is not a list"               (std::vector)
//   "\"{key}\" is not a pair of numbers"    (std::pair<double, double>)
//   "duplicate key \"{key}\""               (from text only)
// A record inside the record that cannot be read (a list's element too)
// fails with its own record's text, a Converter's value with
// Converter<T>::read's error; any other element of a list fails as its
// list's key would ("\"{key}\" is not a number").
//
// Thread rules: every function here is pure and safe from any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::json {

// One field of a record: its key and its member.
template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
};

// A field whose key may be missing when the record is read: the member then
// takes `fallback` (a layout version that older files lack, say).  Written
// like any other field.
template <class R, class M>
struct FieldOr {
  std::string_view key;
  M R::*member;
  M fallback;
};

// A field whose key may be missing when the record is read: the member then
// keeps the value the record was made with (its default member initialiser,
// as a record is read into a fresh one).  Written like any other field.
template <class R, class M>
struct FieldDefaulted {
  std::string_view key;
  M R::*member;
};

// A field of an enum type E whose texts are Names::names (a static constexpr
// std::array<std::string_view, n>) rather than Choices<E>'s: the same values
// in the words of another reader.  Read and written as a Choices field is.
template <class R, class E, class Names>
struct FieldNamed {
  std::string_view key;
  E R::*member;
};

// Specialise for each record R with `name` (the record's name in error
// texts) and `fields` (a std::tuple of Field<R, M>, FieldOr<R, M>,
// FieldDefaulted<R, M> and FieldNamed<R, E, Names>, in the JSON form's
// order), as shown above.
template <class R>
struct Fields;

// Whether T is a std::optional: the readers of records let such a field be
// null, and some let its key be missing.
template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class R>
concept Record = requires {
  Fields<R>::name;
  Fields<R>::fields;
};

// Specialise for a type T whose JSON form is not a table, with
//   static std::string write(const T& value);  // the value as JSON text
//   static std::expected<T, std::string> read(std::string_view json_text);
// read gets the compact text of the field's value and gives the whole error
// text on failure.
template <class T>
struct Converter;

template <class T>
concept Converted = requires(const T& value, std::string_view text) {
  { Converter<T>::write(value) } -> std::same_as<std::string>;
  { Converter<T>::read(text) } -> std::same_as<std::expected<T, std::string>>;
};

// Specialise for an enum E whose values are 0 … n-1 with
//   static constexpr std::array<std::string_view, n> names = {...};
// to give fields of type E the JSON form of one of these texts.
template <class E>
struct Choices;

template <class E>
concept Choice = std::is_enum_v<E> && requires {
  Choices<E>::names;
};

// E's text for value; the last text for a value past the last.
template <Choice E>
constexpr std::string_view choice_text(E value) {
  constexpr auto& names = Choices<E>::names;
  const auto i = static_cast<std::size_t>(value);
  return i < names.size() ? names[i] : names.back();
}

namespace detail {

// What platform/json.cpp needs to know of a record: a table of fields, each
// with its key, its value's form and a function to reach its storage.  Built
// at compile time from Fields<R>; never written by hand.
enum class Kind : std::uint8_t {
  f64,
  f32,
  i64,
  u64,
  u32,
  u8,
  boolean,
  text,
  choice,
  f64_pair,
  custom,
  record,
  list,
  optional
};

struct Table;

// The JSON form of one value type.
struct ValueInfo {
  Kind kind;
  // Kind::choice: the texts, and the enum's value as an index.
  std::span<const std::string_view> names = {};
  std::size_t (*get_index)(const void* value) = nullptr;
  void (*set_index)(void* value, std::size_t index) = nullptr;
  // Kind::custom: Converter<T>'s write and read on the value.
  std::string (*write_custom)(const void* value) = nullptr;
  std::expected<void, std::string> (*read_custom)(std::string_view text, void* value) = nullptr;
  // Kind::record: the record's table.
  const Table& (*table)() = nullptr;
  // Kind::list: the element's form; Kind::optional: the held value's form.
  const ValueInfo* inner = nullptr;
  // Kind::list: the std::vector's size, element and resize.
  std::size_t (*size)(const void* list) = nullptr;
  void* (*item)(void* list, std::size_t index) = nullptr;
  void (*resize)(void* list, std::size_t size) = nullptr;
  // Kind::optional: the held value (nullptr when empty), and making it
  // hold a fresh value (returned) or none.
  const void* (*held)(const void* optional) = nullptr;
  void* (*emplace)(void* optional) = nullptr;
  void (*reset)(void* optional) = nullptr;
};

struct FieldInfo {
  std::string_view key;
  const ValueInfo* value;
  void* (*at)(void* record);
  // Set for a FieldOr (stores its fallback) and a FieldDefaulted (keeps the
  // member as it is): what reading does when the key is missing.
  void (*when_missing)(void* field) = nullptr;
};

struct Table {
  std::string_view name;
  std::span<const FieldInfo> fields;
};

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;

template <class F>
struct member_of;
template <class R, class M>
struct member_of<Field<R, M>> {
  using type = M;
};
template <class R, class M>
struct member_of<FieldOr<R, M>> {
  using type = M;
};
template <class R, class M>
struct member_of<FieldDefaulted<R, M>> {
  using type = M;
};
template <class R, class E, class Names>
struct member_of<FieldNamed<R, E, Names>> {
  using type = E;
  using names = Names;
};

// The form of an enum E shown as the texts of Names.
template <class E, class Names>
constexpr ValueInfo choice_info() {
  ValueInfo info{Kind::choice};
  info.names = Names::names;
  info.get_index = [](const void* v) { return static_cast<std::size_t>(*static_cast<const E*>(v)); };
  info.set_index = [](void* v, std::size_t i) { *static_cast<E*>(v) = static_cast<E>(i); };
  return info;
}

template <class E, class Names>
inline constexpr ValueInfo choice_info_of = choice_info<E, Names>();

// R's table; defined below, once table_of exists.
template <Record R>
const Table& table_ref();

template <class M>
constexpr ValueInfo make_value_info();

// The form of every value type that has one; any other type fails to
// compile here.
template <class M>
inline constexpr ValueInfo value_info_of = make_value_info<M>();

template <class M>
constexpr ValueInfo make_value_info() {
  if constexpr (std::is_same_v<M, double>) {
    return {Kind::f64};
  } else if constexpr (std::is_same_v<M, float>) {
    return {Kind::f32};
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return {Kind::i64};
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return {Kind::u64};
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return {Kind::u32};
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    return {Kind::u8};
  } else if constexpr (std::is_same_v<M, bool>) {
    return {Kind::boolean};
  } else if constexpr (std::is_same_v<M, std::string>) {
    return {Kind::text};
  } else if constexpr (Choice<M>) {
    return choice_info<M, Choices<M>>();
  } else if constexpr (std::is_same_v<M, std::pair<double, double>>) {
    return {Kind::f64_pair};
  } else if constexpr (Converted<M>) {
    ValueInfo info{Kind::custom};
    info.write_custom = [](const void* v) { return Converter<M>::write(*static_cast<const M*>(v)); };
    info.read_custom = [](std::string_view text, void* v) -> std::expected<void, std::string> {
      auto read = Converter<M>::read(text);
      if (!read) return std::unexpected(std::move(read.error()));
      *static_cast<M*>(v) = std::move(*read);
      return {};
    };
    return info;
  } else if constexpr (Record<M>) {
    ValueInfo info{Kind::record};
    info.table = &table_ref<M>;
    return info;
  } else if constexpr (is_vector_v<M>) {
    ValueInfo info{Kind::list};
    info.inner = &value_info_of<typename M::value_type>;
    info.size = [](const void* list) { return static_cast<const M*>(list)->size(); };
    info.item = [](void* list, std::size_t i) -> void* { return &(*static_cast<M*>(list))[i]; };
    info.resize = [](void* list, std::size_t n) { static_cast<M*>(list)->resize(n); };
    return info;
  } else {
    static_assert(is_optional_v<M>, "this field type has no JSON form");
    ValueInfo info{Kind::optional};
    info.inner = &value_info_of<typename M::value_type>;
    info.held = [](const void* o) -> const void* {
      const M& opt = *static_cast<const M*>(o);
      return opt ? &*opt : nullptr;
    };
    info.emplace = [](void* o) -> void* { return &static_cast<M*>(o)->emplace(); };
    info.reset = [](void* o) { static_cast<M*>(o)->reset(); };
    return info;
  }
}

// The form of field F's values: its member type's own, or a FieldNamed's texts.
template <class F>
constexpr const ValueInfo* value_info_for() {
  if constexpr (requires { typename member_of<F>::names; }) {
    return &choice_info_of<typename member_of<F>::type, typename member_of<F>::names>;
  } else {
    return &value_info_of<typename member_of<F>::type>;
  }
}

template <class R, std::size_t I>
constexpr FieldInfo field_info() {
  constexpr auto& field = std::get<I>(Fields<R>::fields);
  using F = std::remove_cvref_t<decltype(field)>;
  using M = typename member_of<F>::type;
  FieldInfo info{field.key, value_info_for<F>(), [](void* record) -> void* {
                   return &(static_cast<R*>(record)->*std::get<I>(Fields<R>::fields).member);
                 }};
  if constexpr (std::is_same_v<F, FieldOr<R, M>>) {
    info.when_missing = [](void* f) { *static_cast<M*>(f) = std::get<I>(Fields<R>::fields).fallback; };
  } else if constexpr (std::is_same_v<F, FieldDefaulted<R, M>>) {
    info.when_missing = [](void*) {};
  }
  return info;
}

template <class R, std::size_t... I>
constexpr auto field_infos(std::index_sequence<I...>) {
  return std::array<FieldInfo, sizeof...(I)>{field_info<R, I>()...};
}

template <Record R>
inline constexpr auto fields_of =
    field_infos<R>(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(Fields<R>::fields)>>>{});

template <Record R>
inline constexpr Table table_of{Fields<R>::name, fields_of<R>};

template <Record R>
const Table& table_ref() {
  return table_of<R>;
}

// The workers behind to_text and from_text, in platform/json.cpp.  record
// points to an R whose table is table.
enum class Layout : std::uint8_t { compact, pretty };
std::string write_text(const Table& table, const void* record, Layout layout);
void append_record_text(std::string& out, const Table& table, const void* record);
std::expected<void, std::string> read_text(const Table& table, std::string_view text, void* record);

}  // namespace detail

// The record's JSON form as compact text (no blanks).
template <Record R>
std::string to_text(const R& record) {
  return detail::write_text(detail::table_of<R>, &record, detail::Layout::compact);
}

// Appends the record's compact JSON form to out: the bytes of
// to_text(record), written straight into out, for a long list of records
// written one after another.
template <Record R>
void append_text(std::string& out, const R& record) {
  detail::append_record_text(out, detail::table_of<R>, &record);
}

// The record's JSON form as pretty text: two-space indentation, one key or
// array element per line, ": " after each key, no line feed at the end.
template <Record R>
std::string to_pretty_text(const R& record) {
  return detail::write_text(detail::table_of<R>, &record, detail::Layout::pretty);
}

// Reads a record from JSON text, by the rules above.  Text that is not JSON
// fails with "invalid {name}: " and the parser's message, text nested deeper
// than 512 arrays and objects with "invalid {name}: nested deeper than 512
// levels".  Never throws.
template <Record R>
std::expected<R, std::string> from_text(std::string_view text) {
  R record{};
  if (auto read = detail::read_text(detail::table_of<R>, text, &record); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return record;
}

}  // namespace platform::json
