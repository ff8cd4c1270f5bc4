/*
 * Turns one call's JSON arguments into a value that can be asked for one top-level key at a time.
 * Parsing and taking a member out of a request both end in note_duplicates, which files a reason
 * under each key spoilt by a repeat. A parse failure is stored, not returned, so find reports it
 * for whichever key is read first. Reasons quote values through quoted, which keeps long texts
 * short.
 */
#include "desktop/commands/args.h"

#include "platform/unicode.h"

namespace desktop::commands {
namespace {

// The value as an argument error quotes it: a text cut short, so an answer
// about a 10 MB string stays a line.
Json quoted(const Json& v) {
  // The size is in bytes and the limit in code points. A code point takes at least one byte, so a
  // text within the limit by bytes is also within it by code points and needs no excerpt.
  if (!v.is_string()) return v;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() <= platform::unicode::kExcerptCodePoints ? v : Json(platform::unicode::excerpt(s));
}

}  // namespace

std::string invalid_type(const Json& v, std::string_view expected) {
  return platform::json::invalid_type(quoted(v), expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return platform::json::invalid_value(quoted(v), expected);
}

Json ArgReader::shown(const Json& v) { return quoted(v); }

platform::json::StrictStatus ArgReader::read(const Json& v, std::filesystem::path& out) {
  if (!v.is_string()) return invalid_type(v, "path string");
  const auto& s = v.get_ref<const std::string&>();
  if (s.find('\0') != std::string::npos) return invalid_value(v, "a path without NUL characters");
  out = s;
  return {};
}

std::string args_error(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Args::Args(Json value) : value_(std::move(value)) {
  // Null arguments count as an empty object, so keys come out absent instead of failing with
  // "expected a map".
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
  // Only the value is moved out. The request's steps and duplicates stay intact, and
  // note_duplicates still reads them.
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
      // A repeat in the request object itself has no step above it and is passed over here, as is
      // one under another member.
      const std::size_t root = d.object == kRoot ? kRoot : roots[d.object];
      if (root == kRoot || parsed.steps[root].name != member) continue;
    }
    // The top-level key that holds the repetition, or is itself repeated.
    const std::size_t top = d.object == kRoot ? kRoot : tops[d.object];
    const std::string& key = top == kRoot ? d.key : parsed.steps[top].name;
    // The first repeat noted under a key keeps its reason; later ones don't replace it.
    spoilt_.try_emplace(key, "duplicate field `" + platform::unicode::excerpt(d.key) + "`");
  }
}

std::expected<const Json*, std::string> Args::find(std::string_view key) const {
  // This check must come first: after a failed parse value_ is an empty object, and every key
  // would look merely absent.
  if (failure_) return std::unexpected(*failure_);
  if (!value_.is_object()) return std::unexpected(invalid_type(value_, "a map"));
  if (const auto s = spoilt_.find(key); s != spoilt_.end()) return std::unexpected(s->second);
  const auto it = value_.find(key);
  // Absence is a success holding nullptr, while a key set to null gives a pointer to a null value.
  // The pointer leads into value_, so it must not outlive this Args.
  if (it == value_.end()) return nullptr;
  return &*it;
}

std::string Args::missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace desktop::commands
