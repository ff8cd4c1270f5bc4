#include "desktop/commands/args.h"

#include <limits>

#include "platform/float_range.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

// The value as an argument error quotes it: a text cut short, so an answer
// about a 10 MB string stays a line.
Json quoted(const Json& v) {
  if (!v.is_string()) return v;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() <= platform::unicode::kExcerptCodePoints ? v : Json(platform::unicode::excerpt(s));
}

// A JSON integer (signed or unsigned) within [lo, hi], else the reason.
template <class T>
std::expected<T, std::string> read_integer(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(v, expected));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The parser gives negatives only as signed, and "-0" as a signed 0,
      // which is still in range.
      if (i != 0) return std::unexpected(invalid_value(v, expected));
      return T{0};
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
        return std::unexpected(invalid_value(v, expected));
      }
      return static_cast<T>(i);
    }
  }
  return std::unexpected(invalid_type(v, expected));
}

}  // namespace

std::string invalid_type(const Json& v, std::string_view expected) {
  return platform::json::invalid_type(quoted(v), expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return platform::json::invalid_value(quoted(v), expected);
}

std::expected<std::string, std::string> ArgType<std::string>::read(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::expected<bool, std::string> ArgType<bool>::read(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::expected<double, std::string> ArgType<double>::read(const Json& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

std::expected<float, std::string> ArgType<float>::read(const Json& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f32"));
  const double d = v.get<double>();
  // A number that rounds to infinity is no 32-bit float at all.
  if (std::abs(d) >= platform::kFloatOverflow) return std::unexpected(invalid_value(v, "f32"));
  return static_cast<float>(d);
}

std::expected<std::int64_t, std::string> ArgType<std::int64_t>::read(const Json& v) {
  return read_integer<std::int64_t>(v, "i64");
}

std::expected<std::uint64_t, std::string> ArgType<std::uint64_t>::read(const Json& v) {
  return read_integer<std::uint64_t>(v, "u64");
}

std::expected<std::uint32_t, std::string> ArgType<std::uint32_t>::read(const Json& v) {
  return read_integer<std::uint32_t>(v, "u32");
}

std::expected<std::filesystem::path, std::string> ArgType<std::filesystem::path>::read(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "path string"));
  const auto& s = v.get_ref<const std::string&>();
  // The system would end the path at the NUL and act on a different file.
  if (s.find('\0') != std::string::npos) return std::unexpected(invalid_value(v, "a path without NUL characters"));
  return std::filesystem::path(s);
}

namespace detail {

std::string too_short(std::size_t n, std::string_view name, std::size_t count) {
  return "invalid length " + std::to_string(n) + ", expected struct " + std::string(name) + " with " +
         std::to_string(count) + " elements";
}

std::string too_long(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

}  // namespace detail

std::string args_error(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Args::Args(Json value) : value_(std::move(value)) {
  if (value_.is_null()) value_ = Json::object();
}

Args::~Args() { platform::json::release(value_); }

Args Args::parse(std::string_view text) {
  auto parsed = platform::json::parse_keeping_number_lists(text);
  if (!parsed) {
    Args args;
    args.failure_ = std::move(parsed.error());
    return args;
  }
  Args args(std::move(parsed->value));
  args.note_duplicates(*parsed, 0);
  return args;
}

Args Args::from_member(platform::json::Parsed&& request, std::string_view member) {
  if (!request.value.is_object()) return Args();
  const auto it = request.value.find(member);
  if (it == request.value.end()) return Args();
  Args args(std::move(*it));
  args.note_duplicates(request, 1, member);
  return args;
}

void Args::note_duplicates(const platform::json::Parsed& parsed, std::size_t depth, std::string_view member) {
  using platform::json::kRoot;
  if (parsed.duplicates.empty()) return;
  const std::vector<std::size_t> tops = parsed.steps_at(depth);
  const std::vector<std::size_t> roots = depth == 0 ? std::vector<std::size_t>{} : parsed.steps_at(0);
  for (const auto& d : parsed.duplicates) {
    // Under the member, the path starts at it.
    if (depth == 1) {
      const std::size_t root = d.object == kRoot ? kRoot : roots[d.object];
      if (root == kRoot || parsed.steps[root].name != member) continue;
    }
    // The top-level key that holds the repetition, or is itself repeated.
    const std::size_t top = d.object == kRoot ? kRoot : tops[d.object];
    const std::string& key = top == kRoot ? d.key : parsed.steps[top].name;
    spoilt_.try_emplace(key, "duplicate field `" + platform::unicode::excerpt(d.key) + "`");
  }
}

std::expected<const Json*, std::string> Args::find(std::string_view key) const {
  if (failure_) return std::unexpected(*failure_);
  if (!value_.is_object()) return std::unexpected(invalid_type(value_, "a map"));
  if (const auto s = spoilt_.find(key); s != spoilt_.end()) return std::unexpected(s->second);
  const auto it = value_.find(key);
  if (it == value_.end()) return nullptr;
  return &*it;
}

std::string Args::missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace desktop::commands
