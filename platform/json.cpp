#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <set>
#include <system_error>

#include "platform/unicode.h"

namespace platform::json {
namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

// One open container while parsing: an object with the keys seen so far and
// the key whose value is being read, or an array with the index of the
// element being read.
struct Frame {
  bool object = false;
  std::set<std::string, std::less<>> keys;
  std::string key;
  std::size_t index = 0;
};

}  // namespace

Json number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

Json number(float v) {
  if (!std::isfinite(v)) return nullptr;
  // The shortest text that reads back as this float, read as a double, is
  // the double whose shortest text is that same text.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  double d = 0.0;
  std::from_chars(buf, end, d);
  return d;
}

Json numbers(std::span<const float> values) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(values.size());
  for (float v : values) out.push_back(number(v));
  return out;
}

Json text(std::string_view utf8) {
  if (unicode::is_valid_utf8(utf8)) return std::string(utf8);
  return unicode::encode_utf8(unicode::decode_utf8(utf8));
}

Json path_text(const std::filesystem::path& path) { return text(path.native()); }

std::string dump(const Json& value) { return value.dump(-1, ' ', false, kReplace); }

std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, kReplace); }

std::expected<Parsed, std::string> parse_noting_duplicates(std::string_view text) {
  Parsed out;
  std::vector<Frame> stack;
  // Called for every element the parser completes: moves the enclosing
  // array on to its next index.
  auto element_done = [&stack] {
    if (!stack.empty() && !stack.back().object) ++stack.back().index;
  };
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        {
          Frame frame;
          frame.object = event == Json::parse_event_t::object_start;
          stack.push_back(std::move(frame));
        }
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        stack.pop_back();
        element_done();
        break;
      case Json::parse_event_t::key: {
        Frame& top = stack.back();
        top.key = parsed.get<std::string>();
        if (!top.keys.insert(top.key).second) {
          DuplicateKey dup;
          dup.key = top.key;
          for (std::size_t i = 0; i + 1 < stack.size(); ++i) {
            dup.path.push_back(stack[i].object ? stack[i].key : std::to_string(stack[i].index));
          }
          out.duplicates.push_back(std::move(dup));
        }
        break;
      }
      case Json::parse_event_t::value:
        element_done();
        break;
    }
    return true;
  };
  try {
    out.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (const auto tag_end = what.find("] "); what.starts_with('[') && tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    return std::unexpected(std::string(what));
  }
  return out;
}

}  // namespace platform::json
