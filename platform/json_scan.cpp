#include "platform/json_scan.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/unicode.h"

namespace platform::json {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that matter when stepping over a nested value: quotes open strings,
// brackets change the depth.
bool is_structural(char c) { return c == '"' || c == '[' || c == ']' || c == '{' || c == '}'; }

// Bytes that end a bare value (number, true, false, null).
bool ends_bare_value(char c) { return is_blank(c) || is_structural(c) || c == ',' || c == ':'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// Just past the quote closing the string that opens at `at`; kNone when it
// is never closed.  A quote is escaped exactly when an odd run of
// backslashes precedes it.
std::size_t string_end(std::string_view text, std::size_t at) {
  const std::size_t first = at + 1;
  for (std::size_t from = first;;) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (found == nullptr) return kNone;
    const std::size_t quote = static_cast<const char*>(found) - text.data();
    std::size_t backslashes = 0;
    while (quote - backslashes > first && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
}

// Just past the array or object that opens at `at`; kNone when its brackets
// do not close in order.
std::size_t nested_end(std::string_view text, std::size_t at) {
  std::vector<bool> open_objects{text[at] == '{'};  // the open brackets, innermost last
  ++at;
  while (true) {
    at = next_structural(text, at);
    if (at == text.size()) return kNone;
    const char c = text[at];
    if (c == '"') {
      at = string_end(text, at);
      if (at == kNone) return kNone;
      continue;
    }
    ++at;
    if (c == '[' || c == '{') {
      open_objects.push_back(c == '{');
      continue;
    }
    if (open_objects.back() != (c == '}')) return kNone;
    open_objects.pop_back();
    if (open_objects.empty()) return at;
  }
}

// Just past the value that starts at `at`; kNone when there is none.
std::size_t value_end(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNone;
  switch (text[at]) {
    case '"':
      return string_end(text, at);
    case '[':
    case '{':
      return nested_end(text, at);
    default: {
      std::size_t end = at;
      while (end < text.size() && !ends_bare_value(text[end])) ++end;
      return end == at ? kNone : end;
    }
  }
}

// Reads the object or array (opened by `open`, closed by `close`) that
// makes up all of `text`, handing each entry to `entry`, which gets the
// position of the entry and returns the position past it (kNone on a
// fault).
template <class Entry>
bool skim(std::string_view text, char open, char close, const Entry& entry) {
  std::size_t at = skip_blanks(text, 0);
  if (at == text.size() || text[at] != open) return false;
  at = skip_blanks(text, at + 1);
  if (at < text.size() && text[at] == close) return skip_blanks(text, at + 1) == text.size();
  while (true) {
    at = entry(at);
    if (at == kNone) return false;
    at = skip_blanks(text, at);
    if (at == text.size()) return false;
    if (text[at] == close) return skip_blanks(text, at + 1) == text.size();
    if (text[at] != ',') return false;
    at = skip_blanks(text, at + 1);
  }
}

// Appends the UTF-8 form of the \u escape(s) at text[at] ("\uXXXX", or a
// surrogate pair of two) and returns the position past them; kNone for a
// bad or lone-surrogate escape.
std::size_t append_unicode_escape(std::string_view text, std::size_t at, std::string& out) {
  const auto hex4 = [&](std::size_t from) -> std::int32_t {
    if (from + 6 > text.size() || text[from] != '\\' || text[from + 1] != 'u') return -1;
    std::int32_t value = 0;
    for (std::size_t i = from + 2; i < from + 6; ++i) {
      const char c = text[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  const std::int32_t unit = hex4(at);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return kNone;
  char32_t code_point = static_cast<char32_t>(unit);
  std::size_t end = at + 6;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    const std::int32_t low = hex4(end);
    if (low < 0xDC00 || low > 0xDFFF) return kNone;
    code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
    end += 6;
  }
  out += platform::unicode::encode_utf8(std::u32string_view(&code_point, 1));
  return end;
}

}  // namespace

std::size_t next_structural(std::string_view text, std::size_t at) {
#if defined(__GNUC__)
  using Block = unsigned char __attribute__((vector_size(16)));
  while (at + sizeof(Block) <= text.size()) {
    Block bytes;
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    const Block folded = bytes | 0x20;  // '[' becomes '{', ']' becomes '}'; no other byte does
    const auto hits = (folded == '{') | (folded == '}') | (bytes == '"');
    std::uint64_t lanes[2];
    std::memcpy(lanes, &hits, sizeof lanes);
    if ((lanes[0] | lanes[1]) != 0) break;
    at += sizeof(Block);
  }
#endif
  while (at < text.size() && !is_structural(text[at])) ++at;
  return at;
}

bool skim_members(std::string_view text, const MemberVisitor& visit) {
  return skim(text, '{', '}', [&](std::size_t at) -> std::size_t {
    const std::size_t key_end = at < text.size() && text[at] == '"' ? string_end(text, at) : kNone;
    if (key_end == kNone) return kNone;
    const auto key = decode_string(text.substr(at, key_end - at));
    if (!key) return kNone;
    const std::size_t colon = skip_blanks(text, key_end);
    if (colon == text.size() || text[colon] != ':') return kNone;
    const std::size_t value = skip_blanks(text, colon + 1);
    const std::size_t end = value_end(text, value);
    if (end != kNone) visit(*key, text.substr(value, end - value));
    return end;
  });
}

bool skim_elements(std::string_view text, const ElementVisitor& visit) {
  return skim(text, '[', ']', [&](std::size_t at) -> std::size_t {
    const std::size_t end = value_end(text, at);
    if (end != kNone) visit(text.substr(at, end - at));
    return end;
  });
}

bool is_string(std::string_view value) { return !value.empty() && value.front() == '"'; }

std::optional<std::string> decode_string(std::string_view value) {
  if (!is_string(value) || string_end(value, 0) != value.size()) return std::nullopt;
  std::string out;
  out.reserve(value.size() - 2);
  for (std::size_t at = 1; at + 1 < value.size();) {
    const char c = value[at];
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out += c;
      ++at;
      continue;
    }
    const char escaped = value[at + 1];
    if (escaped == 'u') {
      at = append_unicode_escape(value, at, out);
      if (at == kNone) return std::nullopt;
      continue;
    }
    static constexpr std::string_view kEscapes = "\"\"\\\\//b\bf\fn\nr\rt\t";
    std::size_t i = 0;
    while (i < kEscapes.size() && kEscapes[i] != escaped) i += 2;
    if (i == kEscapes.size()) return std::nullopt;
    out += kEscapes[i + 1];
    at += 2;
  }
  if (!platform::unicode::is_valid_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace platform::json
