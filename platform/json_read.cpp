// Reading JSON text: parse, parse_noting_duplicates and end_of_value of
// platform/json.h.
//
// Text is read first by a reader of our own: one pass, time linear in the
// text's length, numbers converted by from_chars.  It accepts only text the
// library's parser accepts, and builds the same value from it; at anything
// else (any fault, a byte-order mark, a number a double cannot hold, a
// NUL byte, which the library takes as the end of the text) it gives up,
// and the library's parser reads the text again through its event
// interface, so that every refusal carries the library's own message.  Both
// fill the value through one Builder, which also notes the repeated keys.
// Only our reader makes number lists (platform/json_number_list.h): where
// the library's parser reads, every array is an ordinary one.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/json.h"
#include "platform/json_number_list.h"
#include "platform/json_scan.h"
#include "platform/unicode.h"

namespace platform::json {
namespace {

std::string too_deep_text() { return "nested deeper than " + std::to_string(kMaxDepth) + " levels"; }

// Builds a value from reading events, as the library's own builder does (a
// key given twice keeps its first place and its last value), refusing
// containers deeper than kMaxDepth; with `noted`, records the repeated keys
// and their paths there.  Every event costs the same however large the
// containers around it are.
class Builder {
 public:
  explicit Builder(Parsed* noted) : noted_(noted) {}

  // Opens an array or object as the next value, with room for `expected`
  // members or elements; false when it would lie deeper than kMaxDepth.
  bool open(bool object, std::size_t expected = 0) {
    if (stack_.size() >= kMaxDepth) return false;
    Json& container = place(object ? Json::object() : Json::array());
    Frame frame;
    if (object) {
      frame.members = &container.get_ref<Json::object_t&>();
    } else {
      frame.elements = &container.get_ref<Json::array_t&>();
      frame.elements->reserve(expected);
    }
    stack_.push_back(std::move(frame));
    return true;
  }

  // The key of the innermost object's next member.
  void key(std::string&& name) {
    Frame& top = stack_.back();
    top.step = kRoot;
    if (const auto member = find_member(top, name)) {
      top.member = *member;
      if (noted_ != nullptr) noted_->duplicates.push_back(DuplicateKey{make_steps(), std::move(name)});
      return;
    }
    auto& members = static_cast<Json::object_t::Container&>(*top.members);
    top.member = members.size();
    if (top.index) top.index->emplace(name, top.member);
    members.emplace_back(std::move(name), Json());
    if (!top.index && members.size() >= kIndexedFrom) {
      top.index = std::make_unique<std::map<std::string, std::size_t, std::less<>>>();
      for (std::size_t i = 0; i < members.size(); ++i) top.index->emplace(members[i].first, i);
    }
  }

  // Closes the innermost array or object.
  void close() { stack_.pop_back(); }

  // A value that is not an array or object: a Json or what makes one.
  template <class V>
  void value(V&& v) {
    place(std::forward<V>(v));
  }

  Json take() { return std::move(root_); }

 private:
  // Objects of this many members find a key through an index; smaller ones
  // by looking through their members.
  static constexpr std::size_t kIndexedFrom = 16;

  // One open container: an object with the member whose value is being read
  // (and an index of its keys once it is large), or an array; `step` is the
  // path step made for the current member or element, kRoot until a repeat
  // below needs it.
  struct Frame {
    Json::object_t* members = nullptr;
    Json::array_t* elements = nullptr;
    std::size_t member = 0;
    std::unique_ptr<std::map<std::string, std::size_t, std::less<>>> index;
    std::size_t step = kRoot;
  };

  static std::optional<std::size_t> find_member(const Frame& f, std::string_view name) {
    if (f.index) {
      const auto it = f.index->find(name);
      if (it == f.index->end()) return std::nullopt;
      return it->second;
    }
    const auto& members = static_cast<const Json::object_t::Container&>(*f.members);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first == name) return i;
    }
    return std::nullopt;
  }

  // Puts v where the next value goes and returns where it now lies.  The
  // containers' storage stays put while a value inside them is open: only
  // the innermost one grows.
  template <class V>
  Json& place(V&& v) {
    if (stack_.empty()) {
      root_ = std::forward<V>(v);
      return root_;
    }
    Frame& top = stack_.back();
    if (top.members != nullptr) {
      Json& at = static_cast<Json::object_t::Container&>(*top.members)[top.member].second;
      at = std::forward<V>(v);
      return at;
    }
    top.step = kRoot;
    return top.elements->emplace_back(std::forward<V>(v));
  }

  // Makes the path steps of every open container below the innermost one,
  // and returns the step of the innermost one's place (kRoot for the root).
  // Steps already made for the current keys are shared: the containers
  // without one are always the innermost, so each key or index of the text
  // gets at most one step.
  std::size_t make_steps() {
    std::size_t first = stack_.size() - 1;
    while (first > 0 && stack_[first - 1].step == kRoot) --first;
    for (std::size_t i = first; i + 1 < stack_.size(); ++i) {
      Frame& f = stack_[i];
      const std::size_t parent = i == 0 ? kRoot : stack_[i - 1].step;
      std::string name = f.members != nullptr
                             ? static_cast<const Json::object_t::Container&>(*f.members)[f.member].first
                             : std::to_string(f.elements->size() - 1);
      noted_->steps.push_back(PathStep{parent, std::move(name)});
      f.step = noted_->steps.size() - 1;
    }
    return stack_.size() >= 2 ? stack_[stack_.size() - 2].step : kRoot;
  }

  Parsed* noted_;
  Json root_;
  std::vector<Frame> stack_;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The powers of ten a double holds exactly: 10^22 is the last, as its odd
// factor 5^22 is below 2^53 and 5^23 is not.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;
// Digits gathered into a 64-bit integer: 19 of them always fit.
constexpr int kMostGatheredDigits = 19;
constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;
// The magnitude of the least signed 64-bit integer, -2^63.
constexpr std::uint64_t kLeastIntegerMagnitude = std::uint64_t{1} << 63;
// Exponent digits are read no further than this: a number with a larger
// exponent takes the slow way, which reads it whole.
constexpr int kHeldExponent = 100000;

// The reader of our own.  read() is true when the text was one JSON value,
// now handed to the builder; false where the library's parser must judge.
// With `lists`, an array of numbers that is the value of a member of the
// root object becomes a number list when it is long enough.
class FastReader {
 public:
  FastReader(std::string_view text, Builder& out, bool lists)
      : text_(text), at_(text.data()), end_(text.data() + text.size()), out_(out), lists_(lists) {}

  bool read() {
    std::vector<bool> open_objects;  // innermost last
    blanks();
    while (true) {
      // At the start of a value.
      if (at_ == end_) return false;
      const char c = *at_;
      if (c == '{' || c == '[') {
        ++at_;
        const std::size_t expected = c == '[' ? elements_expected() : 0;
        if (c == '{' || !number_list(open_objects, expected)) {
          if (!out_.open(c == '{', expected)) return false;
          blanks();
          if (at_ == end_) return false;
          if (*at_ != (c == '{' ? '}' : ']')) {
            open_objects.push_back(c == '{');
            if (c == '{' && !member_key()) return false;
            continue;
          }
          ++at_;
          out_.close();
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: close what ends here, then go on to the next one.
      while (true) {
        blanks();
        if (open_objects.empty()) return at_ == end_;
        if (at_ == end_) return false;
        const char next = *at_++;
        if (next == ',') {
          blanks();
          if (open_objects.back() && !member_key()) return false;
          break;
        }
        if (next != (open_objects.back() ? '}' : ']')) return false;
        out_.close();
        open_objects.pop_back();
      }
    }
  }

 private:
  // How many elements the array opened just before at_ holds, when they
  // are all numbers or literals (one more than its commas), so that a long
  // list of numbers is stored without moving it as it grows; else 0.  Each
  // byte is looked at here once at most: the look ends at the next quote
  // or bracket, and no other array's look reaches past that.
  std::size_t elements_expected() const {
    const std::size_t first = static_cast<std::size_t>(at_ - text_.data());
    const std::size_t stop = next_structural(text_, first);
    if (stop == first || stop == text_.size() || text_[stop] != ']') return 0;
    return static_cast<std::size_t>(std::count(at_, text_.data() + stop, ',')) + 1;
  }

  void blanks() {
    while (at_ != end_ && is_blank(*at_)) ++at_;
  }

  // A key, its colon and the blanks up to its value.
  bool member_key() {
    std::string name;
    if (at_ == end_ || *at_ != '"' || !string(name)) return false;
    blanks();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    blanks();
    out_.key(std::move(name));
    return true;
  }

  bool scalar() {
    switch (*at_) {
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out_.value(std::move(s));
        return true;
      }
      case 't':
        return literal("true", true);
      case 'f':
        return literal("false", false);
      case 'n':
        return literal("null", nullptr);
      default:
        return number([&](auto v) { out_.value(v); });
    }
  }

  // The array whose bracket at_ has just passed, read as one number list
  // when it is the value of a member of the root object and holds
  // kNumberListFrom or more numbers and nothing else (`count`, as
  // elements_expected() found).  False when it is no such list, or not
  // well formed: at_ is then where it was, for the ordinary reading to take
  // the array (and meet its fault).
  bool number_list(const std::vector<bool>& open_objects, std::size_t count) {
    if (!lists_ || count < kNumberListFrom || open_objects.size() != 1 || !open_objects.front()) return false;
    const char* const open = at_;
    NumberListWriter list(count);
    for (std::size_t i = 0; i < count; ++i) {
      blanks();
      const bool read = at_ != end_ && number([&](auto v) { list.set(i, v); });
      blanks();
      if (!read || at_ == end_ || *at_ != (i + 1 < count ? ',' : ']')) {
        at_ = open;
        return false;
      }
      ++at_;
    }
    out_.value(list.take());
    return true;
  }

  bool literal(std::string_view word, Json v) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    out_.value(std::move(v));
    return true;
  }

  // The string that opens at at_, its escapes decoded.
  bool string(std::string& out) {
    const char* open = at_++;
    bool escaped = false;
    bool ascii = true;
    while (true) {
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (++at_ == end_) return false;
      } else if (c >= 0x80) {
        ascii = false;
      }
      ++at_;
    }
    ++at_;
    if (escaped) {
      auto decoded = decode_string(std::string_view(open, static_cast<std::size_t>(at_ - open)));
      if (!decoded) return false;
      out = std::move(*decoded);
      return true;
    }
    const std::string_view inner(open + 1, static_cast<std::size_t>(at_ - open - 2));
    if (!ascii && !unicode::is_valid_utf8(inner)) return false;
    out.assign(inner);
    return true;
  }

  // A number as the library reads it, handed to `take` as what the library
  // makes of it: without a fraction or exponent, an unsigned integer (a
  // signed one with a minus sign) when it fits, else a double.  The digits
  // are checked and gathered in one pass.  When they make an integer of at
  // most 2^53 and the power of ten lies within 10^±22, the double is that
  // integer times or divided by the power: both are exact, so the one
  // rounding gives the correctly rounded double, the one from_chars gives.
  // Any other number goes through from_chars.
  template <class Take>
  bool number(Take&& take) {
    const char* first = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    std::uint64_t digits = 0;  // the significant digits read, while they fit
    int significant = 0;       // how many, from the first nonzero one
    bool all_gathered = true;  // false once a significant digit did not fit
    int exponent = 0;          // the power of ten that scales `digits`
    const auto gather = [&](char c) {
      if (significant == kMostGatheredDigits) {
        all_gathered = false;
        return;
      }
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      if (digits != 0) ++significant;
    };
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && is_digit(*at_)) gather(*at_++);
    }
    bool integer = true;
    if (at_ != end_ && *at_ == '.') {
      integer = false;
      if (++at_ == end_ || !is_digit(*at_)) return false;
      while (at_ != end_ && is_digit(*at_)) {
        gather(*at_++);
        --exponent;
      }
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      integer = false;
      bool below = false;
      if (++at_ != end_ && (*at_ == '+' || *at_ == '-')) below = *at_++ == '-';
      if (at_ == end_ || !is_digit(*at_)) return false;
      int written = 0;
      while (at_ != end_ && is_digit(*at_)) {
        if (written < kHeldExponent) written = written * 10 + (*at_ - '0');
        ++at_;
      }
      exponent += below ? -written : written;
    }
    if (integer && all_gathered) {
      if (!negative) {
        take(digits);
        return true;
      }
      if (digits <= kLeastIntegerMagnitude) {
        take(static_cast<std::int64_t>(0 - digits));
        return true;
      }
    } else if (integer) {
      if (negative) {
        std::int64_t i = 0;
        if (std::from_chars(first, at_, i).ec == std::errc()) {
          take(i);
          return true;
        }
      } else {
        std::uint64_t u = 0;
        if (std::from_chars(first, at_, u).ec == std::errc()) {
          take(u);
          return true;
        }
      }
    } else if (digits == 0) {
      take(negative ? -0.0 : 0.0);
      return true;
    } else if (all_gathered && digits <= kLargestExactInteger && exponent >= -kLargestExactPower &&
               exponent <= kLargestExactPower) {
      const double d = exponent < 0 ? static_cast<double>(digits) / kExactPowersOfTen[-exponent]
                                    : static_cast<double>(digits) * kExactPowersOfTen[exponent];
      take(negative ? -d : d);
      return true;
    }
    // Beyond the double's range, or where it underflows, the library judges.
    double d = 0.0;
    if (std::from_chars(first, at_, d).ec != std::errc() || !std::isfinite(d)) return false;
    take(d);
    return true;
  }

  std::string_view text_;
  const char* at_;
  const char* end_;
  Builder& out_;
  bool lists_;
};

// A pointer into the text being parsed that records how far the library's
// parser has read, so that its events can be placed in the text.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    *furthest_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

TextPosition position_after(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, consumed);
  TextPosition p;
  const auto last_newline = read.rfind('\n');
  p.line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  p.column = last_newline == std::string_view::npos ? read.size() : read.size() - last_newline - 1;
  return p;
}

// The parser reads one byte past a number before it knows the number has
// ended; that byte is not part of it.
std::size_t number_end(std::string_view text, std::size_t consumed) {
  if (consumed == 0) return 0;
  const char last = text[consumed - 1];
  const bool part =
      (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' || last == '+' || last == '-';
  return part ? consumed : consumed - 1;
}

// A parser message without the library's "[json.exception.parse_error.101] "
// tag.
std::string without_tag(std::string_view what) {
  if (const auto tag_end = what.find("] "); what.starts_with('[') && tag_end != std::string_view::npos) {
    what.remove_prefix(tag_end + 2);
  }
  return std::string(what);
}

// message with the quoted token that the parser read last (a number too
// large, the start of a string that never ends) cut short as
// unicode::excerpt does, so that the refusal of a 10 MB value stays a line.
std::string with_token_cut(std::string message, const std::string& token) {
  // A token of at most that many bytes holds at most that many code points.
  if (token.size() <= unicode::kExcerptCodePoints) return message;
  const auto at = message.find("'" + token + "'");
  if (at == std::string::npos) return message;
  message.replace(at + 1, token.size(), unicode::excerpt(token));
  return message;
}

// The library parser's events, handed to a Builder; the first refusal is
// kept as its text.
class LibraryEvents final : public nlohmann::json_sax<Json> {
 public:
  LibraryEvents(std::string_view text, Builder& out, const char** furthest)
      : text_(text), out_(out), furthest_(furthest) {}

  const std::optional<std::string>& failure() const { return failure_; }

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  bool binary(binary_t& v) override { return value(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    out_.key(std::move(name));
    return true;
  }
  bool end_object() override {
    out_.close();
    return true;
  }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override {
    out_.close();
    return true;
  }
  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception& e) override {
    failure_ = with_token_cut(without_tag(e.what()), last_token);
    if (dynamic_cast<const Json::out_of_range*>(&e) != nullptr) {
      // A number beyond the double's range: the message does not say where
      // it is.
      const auto consumed = static_cast<std::size_t>(*furthest_ - text_.data());
      const TextPosition at = position_after(text_, number_end(text_, consumed));
      *failure_ += " at line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
    }
    return false;
  }

 private:
  bool value(Json&& v) {
    out_.value(std::move(v));
    return true;
  }
  bool open(bool object) {
    if (out_.open(object)) return true;
    failure_ = too_deep_text();
    return false;
  }

  std::string_view text_;
  Builder& out_;
  const char** furthest_;
  std::optional<std::string> failure_;
};

// Parses text, refusing nesting deeper than kMaxDepth; with `noted`, also
// records the repeated keys and their paths there; with `lists`, keeps long
// arrays of numbers under the root's members as number lists.
std::expected<Json, std::string> parse_checked(std::string_view text, Parsed* noted, bool lists) {
  {
    Builder fast(noted);
    if (FastReader(text, fast, lists).read()) return fast.take();
  }
  if (noted != nullptr) {
    noted->steps.clear();
    noted->duplicates.clear();
  }
  Builder slow(noted);
  const char* furthest = text.data();
  LibraryEvents events(text, slow, &furthest);
  Json::sax_parse(CountingIterator(text.data(), &furthest), CountingIterator(text.data() + text.size(), &furthest),
                  &events);
  if (events.failure()) return std::unexpected(*events.failure());
  return slow.take();
}

// The value of text with its repeated keys.
std::expected<Parsed, std::string> parse_noted(std::string_view text, bool lists) {
  Parsed out;
  auto value = parse_checked(text, &out, lists);
  if (!value) return std::unexpected(std::move(value.error()));
  out.value = std::move(*value);
  return out;
}

// Finds where the value at a path ends, from the parser's events.
class Locator final : public nlohmann::json_sax<Json> {
 public:
  Locator(std::string_view text, std::span<const std::string> path, const char** furthest)
      : text_(text), path_(path), furthest_(furthest) {}

  std::optional<std::size_t> end() const { return end_; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& key) override {
    stack_.back().key = key;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // One open container: an object and the key whose value is being read,
  // or an array and the index of the element being read.
  struct Place {
    bool object = false;
    std::string key;
    std::size_t index = 0;
  };

  std::size_t consumed() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }
  bool open(bool object) {
    stack_.push_back(Place{object, {}, 0});
    return true;
  }
  bool close() {
    stack_.pop_back();
    done(consumed());
    return true;
  }
  bool scalar() {
    done(consumed());
    return true;
  }
  bool number() {
    done(number_end(text_, consumed()));
    return true;
  }
  // A value has ended at `at`: note it when it is the one asked for, then
  // move the enclosing array on.
  void done(std::size_t at) {
    if (stack_.size() == path_.size()) {
      bool same = true;
      for (std::size_t i = 0; i < stack_.size() && same; ++i) {
        const Place& f = stack_[i];
        same = f.object ? f.key == path_[i] : std::to_string(f.index) == path_[i];
      }
      if (same) end_ = at;
    }
    if (!stack_.empty() && !stack_.back().object) ++stack_.back().index;
  }

  std::string_view text_;
  std::span<const std::string> path_;
  const char** furthest_;
  std::vector<Place> stack_;
  std::optional<std::size_t> end_;
};

}  // namespace

std::expected<Json, std::string> parse(std::string_view text) { return parse_checked(text, nullptr, false); }

std::expected<Parsed, std::string> parse_noting_duplicates(std::string_view text) { return parse_noted(text, false); }

std::expected<Parsed, std::string> parse_keeping_number_lists(std::string_view text) { return parse_noted(text, true); }

std::optional<TextPosition> end_of_value(std::string_view text, std::span<const std::string> path) {
  const char* furthest = text.data();
  Locator locator(text, path, &furthest);
  Json::sax_parse(CountingIterator(text.data(), &furthest), CountingIterator(text.data() + text.size(), &furthest),
                  &locator);
  if (!locator.end()) return std::nullopt;
  return position_after(text, *locator.end());
}

std::vector<std::string> Parsed::path(const DuplicateKey& d) const {
  std::vector<std::string> out;
  for (std::size_t s = d.object; s != kRoot; s = steps[s].parent) out.push_back(steps[s].name);
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::size_t> Parsed::steps_at(std::size_t depth) const {
  // Parents come first, so one pass in order sees each parent's answer.
  std::vector<std::size_t> level(steps.size());
  std::vector<std::size_t> out(steps.size(), kRoot);
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const std::size_t parent = steps[s].parent;
    level[s] = parent == kRoot ? 0 : level[parent] + 1;
    if (level[s] == depth) {
      out[s] = s;
    } else if (level[s] > depth) {
      out[s] = out[parent];
    }
  }
  return out;
}

}  // namespace platform::json
