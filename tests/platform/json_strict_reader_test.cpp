/*
 * Reads short JSON texts into two sample records through the strict reader and checks the values,
 * or the fault's exact message and path. The Fields tables tie keys and array places to members,
 * and read_text parses a text, then hands the reader the whole parse result, repeated keys
 * included. A record may come as an object or as an array, and the cases cover both forms.
 */
#include "platform/json_strict_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::json::Json;

struct Tag {
  std::string text;
  std::optional<double> weight;
};

struct Shelf {
  std::string name;
  std::vector<Tag> tags;
  // Keeps this 7 when an object leaves the key out, since the table marks the field as defaulted.
  std::uint16_t slot = 7;
};

}  // namespace

template <>
struct platform::json::Fields<Tag> {
  static constexpr std::string_view name = "Tag";
  static constexpr auto fields = std::tuple{Field<Tag, std::string>{"text", &Tag::text},
                                            Field<Tag, std::optional<double>>{"weight", &Tag::weight}};
  // Counts up to the last field that must be given: text is first and weight is optional, so this
  // is 1 and `["x"]` is a whole Tag.
  static constexpr std::size_t fewest_array_elements = through_last_required(fields);
};

template <>
struct platform::json::Fields<Shelf> {
  static constexpr std::string_view name = "Shelf";
  // The order here is the order of elements in the array form: `["A", [], 3]` fills name, tags and
  // slot.
  static constexpr auto fields =
      std::tuple{Field<Shelf, std::string>{"name", &Shelf::name}, Field<Shelf, std::vector<Tag>>{"tags", &Shelf::tags},
                 FieldDefaulted<Shelf, std::uint16_t>{"slot", &Shelf::slot}};
};

namespace {

class Reader : public platform::json::StrictReader<Reader> {
 public:
  using StrictReader::read;
  using StrictReader::StrictReader;
  static constexpr std::string_view kFloatRange = "a float";
};

platform::json::StrictStatus read_text(const std::string& text, Shelf& shelf) {
  const auto parsed = platform::json::parse_noting_duplicates(text);
  EXPECT_TRUE(parsed) << text;
  Reader reader(*parsed);
  return reader.read(parsed->value, shelf);
}

TEST(StrictReader, AFaultNamesItsValueAndThePathToIt) {
  struct Case {
    std::string text;
    std::string message;
    // Steps run from the root inwards, with array places as decimal text; an empty path means the
    // root value itself.
    std::vector<std::string> path;
  };
  // A record given as an array puts the place, not the field's name, in the path, hence "1", "1"
  // for the second tag's weight. A missing field is blamed on the record that lacks it, so that
  // path stops at the tag. 70000 fails because a u16 ends at 65535.
  const Case cases[] = {
      {R"({"name": "A", "tags": [{"text": "x"}, {"text": 5}]})",
       "invalid type: integer `5`, expected a string",
       {"tags", "1", "text"}},
      {R"({"name": "A", "tags": [["x", 1], ["y", "heavy"]]})",
       "invalid type: string \"heavy\", expected f64",
       {"tags", "1", "1"}},
      {R"({"name": "A", "tags": [{"weight": 1}]})", "missing field `text`", {"tags", "0"}},
      {R"({"name": "A", "tags": [], "slot": 70000})", "invalid value: integer `70000`, expected u16", {"slot"}},
      {R"(["A", [], 1, 2])", "invalid length 4, expected fewer elements in array", {}},
      {R"(["A"])", "invalid length 1, expected struct Shelf with 3 elements", {}},
      // Shelf sets no fewest, so its defaulted slot needs its element.
      {R"(["A", []])", "invalid length 2, expected struct Shelf with 3 elements", {}},
      {R"({"name": "A", "tags": [[]]})", "invalid length 0, expected struct Tag with 2 elements", {"tags", "0"}},
  };
  for (const auto& c : cases) {
    Shelf shelf;
    const auto read = read_text(c.text, shelf);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
    EXPECT_EQ(read.error().path, c.path) << c.text;
  }
}

TEST(StrictReader, FieldsThatMayBeLeftOutMayEndAnArrayWhereTheTableSaysSo) {
  // Tag lets its optional weight off the end of its array.
  static_assert(platform::json::Fields<Tag>::fewest_array_elements == 1);
  Shelf shelf;
  ASSERT_TRUE(read_text(R"(["A", [["x"], ["y", 2]], 3])", shelf));
  EXPECT_EQ(shelf.tags.at(0).weight, std::nullopt);
  EXPECT_EQ(shelf.tags.at(1).weight, 2.0);
  EXPECT_EQ(shelf.slot, 3);

  Shelf from_object;
  ASSERT_TRUE(read_text(R"({"name": "A", "tags": []})", from_object));
  EXPECT_EQ(from_object.slot, 7);
}

TEST(StrictReader, ARepeatIsRefusedOnlyWhereARecordReadsTheKey) {
  Shelf shelf;
  const auto repeated = read_text(R"({"name": "A", "tags": [{"text": "x"}, {"text": "y", "text": "z"}]})", shelf);
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().message, "duplicate field `text`");
  // The path leads to the object holding the repeat; the key appears only in the message.
  EXPECT_EQ(repeated.error().path, (std::vector<std::string>{"tags", "1"}));

  // No field of Shelf is called "note", so the key is passed over and its repeat is no fault.
  Shelf other;
  EXPECT_TRUE(read_text(R"({"name": "A", "tags": [], "note": 1, "note": 2})", other));
}

}  // namespace
