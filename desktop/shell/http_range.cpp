/*
 * Works out which bytes of a resource a Range header value asks for, given the resource's size.
 * Syntax it does not handle falls back to the whole resource, while a well-formed range with no
 * byte in it is unsatisfiable. First and last are both inclusive offsets, and limit_range can then
 * shorten a partial range.
 */
#include "desktop/shell/http_range.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace desktop::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A run of decimal digits, nothing else; nullopt when empty, not digits or
// too large for 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
  const ByteRange whole;
  header = trim(header);
  const auto equals = header.find('=');
  if (equals == std::string_view::npos || !equals_ignoring_case(trim(header.substr(0, equals)), "bytes")) {
    return whole;
  }
  const std::string_view spec = trim(header.substr(equals + 1));
  // Several ranges in one header are not split up; the whole resource is the answer.
  if (spec.find(',') != std::string_view::npos) return whole;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = trim(spec.substr(0, dash));
  const std::string_view last_text = trim(spec.substr(dash + 1));

  if (first_text.empty()) {
    const auto suffix = parse_number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {ByteRange::Kind::Unsatisfiable};
    // A suffix longer than the resource covers all of it: "-500" gives 500 to 999 for size 1000,
    // but 0 to 199 for size 200.
    const std::uint64_t length = std::min(*suffix, size);
    return {ByteRange::Kind::Partial, size - length, size - 1};
  }
  const auto first = parse_number(first_text);
  if (!first) return whole;
  // Size 0 is kept apart because size - 1 would wrap round to the largest value.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto given = parse_number(last_text);
    if (!given || *given < *first) return whole;
    last = std::min(*given, last);
  }
  // Tested after the syntax, so a malformed end still yields the whole resource. For size 100,
  // "100-" is unsatisfiable and "99-" is the last byte.
  if (*first >= size) return {ByteRange::Kind::Unsatisfiable};
  return {ByteRange::Kind::Partial, *first, last};
}

ByteRange limit_range(ByteRange range, std::uint64_t max_length) {
  // A max_length of 0 means no limit. With 200, the range 100 to 999 becomes 100 to 299.
  if (range.kind == ByteRange::Kind::Partial && max_length > 0 && range.length() > max_length) {
    range.last = range.first + max_length - 1;
  }
  return range;
}

}  // namespace desktop::shell
