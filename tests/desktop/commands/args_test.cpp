// Argument reading and the not-found answer, through dispatch_command.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/arg_records.h"

namespace {

using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandContext;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using desktop::commands::Key;
using testsupport::Marker;
using testsupport::Pick;

// A command that reads records and optional keys and shows what it read.
Answer echo(const CommandContext&, std::vector<Marker> markers, std::optional<Pick> pick,
            std::optional<std::int64_t> exclude) {
  // Markers and picks go out as arrays whichever form they came in, so the object and the array
  // form of the same record give the same answer. Absent optional values show as null.
  Json out = Json::object();
  Json m = Json::array();
  for (const auto& x : markers) m.push_back(Json::array({x.time_secs, x.track_label}));
  out["markers"] = m;
  out["pick"] = pick ? Json::array({pick->exit_time_secs, pick->entry_time_secs, pick->fade_secs,
                                    pick->curve ? Json(*pick->curve) : Json()})
                     : Json();
  out["exclude"] = exclude ? Json(*exclude) : Json();
  return out;
}

// The real command table with three more commands, so that records, optional keys, unsigned
// integers and float lists are read by the same route as the arguments of the program's own
// commands.
std::vector<desktop::commands::Command> table_with_echo() {
  auto table = desktop::commands::build_command_table();
  // Keys pair with the parameters after the context by position, and they are read in that order.
  // Errors carry the key's text, so the parameter exclude is reported as excludeSongId.
  table.push_back(desktop::commands::command("echo_args", echo, Key<std::vector<Marker>>{"markers"},
                                             Key<std::optional<Pick>>{"pick"},
                                             Key<std::optional<std::int64_t>>{"excludeSongId"}));
  table.push_back(desktop::commands::command(
      "echo_rate", [](const CommandContext&, std::uint32_t rate) -> Answer { return Json(rate); },
      Key<std::uint32_t>{"rate"}));
  table.push_back(desktop::commands::command(
      "echo_floats",
      [](const CommandContext&, std::vector<float> values) -> Answer { return platform::json::numbers(values); },
      Key<std::vector<float>>{"values"}));
  return table;
}

// One call and the answer expected for it. The arguments and the answer are strings because
// several are put together at run time, some of them from millions of characters.
struct Case {
  const char* command;
  std::string args;
  std::string answer;  // shown(): compact JSON, or "err: " and the text
};

// Builds the frame that argument errors of echo_args share, so that a case states just the key and
// the reason. The text is copied into the result, so a caller may pass c_str() of a temporary.
std::string echo_error(const char* key, const char* reason) {
  return std::string("err: invalid args `") + key + "` for command `echo_args`: " + reason;
}

TEST(CommandArgs, TableOfCases) {
  // A marker sent as an array needs exactly two elements: [1.5] is refused with the length that
  // was sent, 1.
  const std::string marker_short =
      echo_error("markers", "invalid length 1, expected struct LearnTransitionMarker with 2 elements");
  // Too many elements are refused with another wording than too few: [1.5,"A","B"] has length 3.
  const std::string marker_long = echo_error("markers", "invalid length 3, expected fewer elements in array");
  // The message speaks of 4 elements although three are enough: [1,2,3] is accepted with a null
  // curve, while [1,2] is refused.
  const std::string pick_short =
      echo_error("pick", "invalid length 2, expected struct SetlistTransitionPick with 4 elements");
  const std::string pick_long = echo_error("pick", "invalid length 5, expected fewer elements in array");
  // In the object form a missing field is named, while an unknown one, such as "extra" below, is
  // ignored.
  const std::string missing_label = echo_error("markers", "missing field `track_label`");
  // A repeated field is refused even though both of its values are numbers that would do on their
  // own.
  const std::string dup_time = echo_error("markers", "duplicate field `time_secs`");
  const std::string marker_type =
      echo_error("markers", "invalid type: integer `5`, expected struct LearnTransitionMarker");
  const std::string time_type = echo_error("markers", "invalid type: string \"1\", expected f64");
  // The spelling decides, not the value: 7.0 is whole but is written as a floating point number,
  // so an integer key refuses it.
  const std::string exclude_float = echo_error("excludeSongId", "invalid type: floating point `7.0`, expected i64");
  // The call that expects this has three faults: no markers, a pick that is too short and a float
  // for excludeSongId. The first parameter in order is the one reported.
  const std::string no_markers = echo_error("markers", "command echo_args missing required key markers");
  // Null stands for an absent value with the optional keys alone; a required list refuses it.
  const std::string markers_null = echo_error("markers", "invalid type: null, expected a sequence");

  // Some expected texts rest on arithmetic. 4294967296 is one more than a u32 can hold. The text
  // {"slot": has 8 characters, so its parse error is at column 9, where the input ends.
  // 3.4028235e38 rounds to the largest float, but 3.4028236e38 lies past the midpoint to the next
  // power of two and would round to infinity, so it is refused. 1e-50 is too small for a float and
  // is read as 0.0.
  const Case cases[] = {
      // Names match exactly; the answer repeats the name as sent.
      {"Get_sections", R"({"slot":"a"})", "err: Command Get_sections not found"},
      {"get_sections ", R"({"slot":"a"})", "err: Command get_sections  not found"},
      {"GET_SECTIONS", R"({"slot":"a"})", "err: Command GET_SECTIONS not found"},
      {"", "{}", "err: Command  not found"},
      // Required keys, their types, repeated keys.
      {"get_sections", "{}",
       "err: invalid args `slot` for command `get_sections`: command get_sections missing required key slot"},
      {"get_sections", R"({"Slot":"a"})",
       "err: invalid args `slot` for command `get_sections`: command get_sections missing required key slot"},
      {"get_sections", R"({"slot":5})",
       "err: invalid args `slot` for command `get_sections`: invalid type: integer `5`, expected a string"},
      {"get_sections", R"({"slot":null})",
       "err: invalid args `slot` for command `get_sections`: invalid type: null, expected a string"},
      {"get_sections", R"({"slot":"a","slot":"b"})",
       "err: invalid args `slot` for command `get_sections`: duplicate field `slot`"},
      {"get_sections", R"([1])",
       "err: invalid args `slot` for command `get_sections`: invalid type: sequence, expected a map"},
      {"get_sections", R"({"slot":"x","unknown":1})", "err: Invalid slot"},
      {"get_sections", "null",
       "err: invalid args `slot` for command `get_sections`: command get_sections missing required key slot"},
      // Parameters are read in order; the first failure is the answer.
      {"analyze_song", R"({"slot":7})",
       "err: invalid args `path` for command `analyze_song`: command analyze_song missing required key path"},
      {"analyze_song", "{\"path\":\"/tmp/a\\u0000.wav\",\"slot\":\"a\"}",
       "err: invalid args `path` for command `analyze_song`: invalid value: string \"/tmp/a\\u0000.wav\", expected a "
       "path without NUL characters"},
      {"analyze_song", R"({"path":["/tmp/a.wav"],"slot":"a"})",
       "err: invalid args `path` for command `analyze_song`: invalid type: sequence, expected path string"},
      // Every path argument, also those stored as they are sent.
      {"library_add", "{\"slot\":\"a\",\"title\":\"t\",\"path\":\"/m/pop8.wav\\u0000.missing\",\"source\":\"s\"}",
       "err: invalid args `path` for command `library_add`: invalid value: string \"/m/pop8.wav\\u0000.missing\", "
       "expected a path without NUL characters"},
      {"quick_import", "{\"path\":\"/m/pop8.wav\\u0000\"}",
       "err: invalid args `path` for command `quick_import`: invalid value: string \"/m/pop8.wav\\u0000\", expected a "
       "path without NUL characters"},
      {"import_sample_to_library", "{\"path\":\"\\u0000/m/hit.wav\"}",
       "err: invalid args `path` for command `import_sample_to_library`: invalid value: string \"\\u0000/m/hit.wav\", "
       "expected a path without NUL characters"},
      // Integer strictness and ranges.
      {"save_producer_tag", R"({"samples":[0.5],"sampleRate":7.0})",
       "err: invalid args `sampleRate` for command `save_producer_tag`: invalid type: floating point `7.0`, expected "
       "u32"},
      {"save_producer_tag", R"({"samples":[0.5],"sampleRate":-1})",
       "err: invalid args `sampleRate` for command `save_producer_tag`: invalid value: integer `-1`, expected u32"},
      {"save_producer_tag", R"({"samples":[0.5],"sampleRate":4294967296})",
       "err: invalid args `sampleRate` for command `save_producer_tag`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"save_producer_tag", R"({"samples":[0.5],"sampleRate":"48000"})",
       "err: invalid args `sampleRate` for command `save_producer_tag`: invalid type: string \"48000\", expected u32"},
      // A long text is quoted cut short, so the answer stays a line.
      {"save_producer_tag", "{\"samples\":[0.5],\"sampleRate\":\"" + std::string(1 << 20, '9') + "\"}",
       "err: invalid args `sampleRate` for command `save_producer_tag`: invalid type: string \"" +
           std::string(300, '9') + "\u2026\", expected u32"},
      {"save_producer_tag", R"({"samples":"x","sampleRate":48000})",
       "err: invalid args `samples` for command `save_producer_tag`: invalid type: string \"x\", expected a sequence"},
      {"save_producer_tag", R"({"samples":[1,true],"sampleRate":48000})",
       "err: invalid args `samples` for command `save_producer_tag`: invalid type: boolean `true`, expected f32"},
      {"save_producer_tag", R"({"sampleRate":48000})",
       "err: invalid args `samples` for command `save_producer_tag`: command save_producer_tag missing required key "
       "samples"},
      // Text that is no JSON fails at the first key.
      {"get_sections", R"({"slot":)",
       "err: invalid args `slot` for command `get_sections`: parse error at line 1, column 9: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      // Records from objects or arrays; optional keys absent or null.
      {"echo_args", R"({"markers":[[1.5,"A"],{"time_secs":2,"track_label":"B","extra":0}]})",
       R"({"markers":[[1.5,"A"],[2.0,"B"]],"pick":null,"exclude":null})"},
      {"echo_args", R"({"markers":[],"pick":null,"excludeSongId":null})",
       R"({"markers":[],"pick":null,"exclude":null})"},
      {"echo_args", R"({"markers":[],"pick":[1,2,3,null],"excludeSongId":-7})",
       R"({"markers":[],"pick":[1.0,2.0,3.0,null],"exclude":-7})"},
      // A pick's curve, its only optional field, may be left off the end.
      {"echo_args", R"({"markers":[],"pick":[1,2,3]})", R"({"markers":[],"pick":[1.0,2.0,3.0,null],"exclude":null})"},
      {"echo_args", R"({"markers":[],"pick":{"exit_time_secs":1,"entry_time_secs":2,"fade_secs":3,"curve":"linear"}})",
       R"({"markers":[],"pick":[1.0,2.0,3.0,"linear"],"exclude":null})"},
      {"echo_args", R"({"markers":[[1.5]]})", marker_short.c_str()},
      {"echo_args", R"({"markers":[[1.5,"A","B"]]})", marker_long.c_str()},
      {"echo_args", R"({"markers":[],"pick":[1,2]})", pick_short.c_str()},
      {"echo_args", R"({"markers":[],"pick":[1,2,3,"linear",5]})", pick_long.c_str()},
      {"echo_args", R"({"markers":[{"time_secs":1}]})", missing_label.c_str()},
      {"echo_args", R"({"markers":[{"time_secs":1,"track_label":"a","time_secs":2}]})", dup_time.c_str()},
      {"echo_args", R"({"markers":[5]})", marker_type.c_str()},
      {"echo_args", R"({"markers":[{"time_secs":"1","track_label":"a"}]})", time_type.c_str()},
      {"echo_args", R"({"markers":[],"excludeSongId":7.0})", exclude_float.c_str()},
      {"echo_args", R"({"pick":[1,2],"excludeSongId":7.0})", no_markers.c_str()},
      {"echo_args", R"({"markers":null})", markers_null.c_str()},
      // Unsigned keys: "-0" is zero; any other negative is out of range.
      {"echo_rate", R"({"rate":-0})", "0"},
      {"echo_rate", R"({"rate":0})", "0"},
      {"echo_rate", R"({"rate":-1})",
       "err: invalid args `rate` for command `echo_rate`: invalid value: integer `-1`, expected u32"},
      // 32-bit floats: any number that rounds to a float, none that rounds
      // to infinity (the largest float is about 3.4028235e38).
      {"echo_floats", R"({"values":[0.5,-2,3.4028235e38,-3.4028235e38,1e-50]})",
       "[0.5,-2.0,3.4028235e+38,-3.4028235e+38,0.0]"},
      {"echo_floats", R"({"values":[0.5,1e39]})",
       "err: invalid args `values` for command `echo_floats`: invalid value: floating point `1e+39`, expected f32"},
      {"echo_floats", R"({"values":[-3.4028236e38]})",
       "err: invalid args `values` for command `echo_floats`: invalid value: floating point `-3.4028236e+38`, expected "
       "f32"},
      {"echo_floats", "{\"values\":[ 1 ,2.5e-1,\t-0.0 ,\n1E2 ]}", "[1.0,0.25,-0.0,100.0]"},
      {"echo_floats", R"({"values":[1,[2]]})",
       "err: invalid args `values` for command `echo_floats`: invalid type: sequence, expected f32"},
      {"echo_floats", R"({"values":[1,null]})",
       "err: invalid args `values` for command `echo_floats`: invalid type: null, expected f32"},
      {"save_producer_tag", R"({"samples":[0.5,1e39],"sampleRate":48000})",
       "err: invalid args `samples` for command `save_producer_tag`: invalid value: floating point `1e+39`, expected "
       "f32"},
  };
  // One host answers all the rows. Those that name a command which would store or import something
  // are expected to be refused while their arguments are read, so the order of the rows does not
  // matter.
  CommandHost host(std::nullopt, table_with_echo());
  for (const auto& c : cases) {
    EXPECT_EQ(shown(call(host, c.command, c.args)), c.answer) << c.command << " " << c.args;
  }
}

// Whatever the page sends, an answer quotes at most 300 code points of it:
// a number too large for any float, a string that never ends, a long text
// or key inside a record, at the top or nested.
TEST(CommandArgs, LongValuesAreQuotedCutShort) {
  // Ten million digits are far beyond the range of a double, so the parser reports an overflow
  // instead of a value.
  const std::string digits(10'000'000, '1');
  const std::string long_text(1 << 20, 'k');
  // The ellipsis comes after the 300 characters kept and is not counted among them.
  const std::string cut_digits = std::string(300, '1') + "\u2026";
  const std::string cut_text = std::string(300, 'k') + "\u2026";
  const std::string rate_prefix = R"({"samples":[0.5],"sampleRate":)";
  const std::string marker_prefix = R"({"markers":[[)";
  // The column is that of the last digit, counted from 1, so prefix must be the exact text in
  // front of the number. The prefix ending in "sampleRate": has 30 characters, which gives column
  // 10000030.
  const auto overflow_at = [&](const std::string& prefix) {
    return "number overflow parsing '" + cut_digits + "' at line 1, column " +
           std::to_string(prefix.size() + digits.size());
  };
  // Text that does not parse is reported at the command's first key, so the oversized sampleRate
  // shows up under samples. In the unclosed string the error stands one column past the end, and
  // the opening quotation mark counts towards the 300 characters, which leaves 299 of the text.
  // Where a marker starts with "x", reading stops there and the long text is not quoted at all.
  const Case cases[] = {
      {"save_producer_tag", rate_prefix + digits + "}",
       "err: invalid args `samples` for command `save_producer_tag`: " + overflow_at(rate_prefix)},
      {"echo_args", marker_prefix + digits + R"(,"A"]]})", echo_error("markers", overflow_at(marker_prefix).c_str())},
      {"get_sections", R"({"slot":")" + long_text,
       "err: invalid args `slot` for command `get_sections`: parse error at line 1, column " +
           std::to_string(std::string(R"({"slot":")").size() + long_text.size() + 1) +
           ": syntax error while parsing value - invalid string: missing closing quote; last read: '\"" +
           std::string(299, 'k') + "\u2026'"},
      {"echo_args", R"({"markers":[{"time_secs":")" + long_text + R"(","track_label":"a"}]})",
       echo_error("markers", ("invalid type: string \"" + cut_text + "\", expected f64").c_str())},
      {"echo_args", R"({"markers":[["x",")" + long_text + R"("]],"pick":[1,2,")" + long_text + R"("]})",
       echo_error("markers", "invalid type: string \"x\", expected f64")},
      {"echo_args", R"({"markers":[],"pick":[1,2,3,)" + digits + "]}",
       echo_error("markers", overflow_at(R"({"markers":[],"pick":[1,2,3,)").c_str())},
      {"echo_args", R"({"markers":[{")" + long_text + R"(":1,")" + long_text + R"(":2}]})",
       echo_error("markers", ("duplicate field `" + cut_text + "`").c_str())},
  };
  CommandHost host(std::nullopt, table_with_echo());
  for (const auto& c : cases) {
    const std::string answer = shown(call(host, c.command, c.args));
    // The arguments are cut to 60 characters in the failure message, since they can be megabytes
    // long.
    EXPECT_EQ(answer, c.answer) << c.command << " " << c.args.substr(0, 60);
    // Counted in bytes, with the frame around the quoted part. The bound holds whether the input
    // has a million characters or ten million.
    EXPECT_LT(answer.size(), 1000u);
  }
}

// A long list of samples reads back as the very floats that were written.
TEST(CommandArgs, LongListsOfSamplesReadBackExactly) {
  std::vector<float> samples(100000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Spreads the samples over nine powers of ten: i = 0 to 8 scale by 1e-6 up to 1e2, and i = 9
    // starts again at 1e-6. The 6.0 has to stay a floating point number, because i % 9 is unsigned
    // and subtracting an integer 6 would wrap around for remainders below 6.
    samples[i] = static_cast<float>(0.5 * std::sin(0.0576 * static_cast<double>(i)) * std::pow(10.0, i % 9 - 6.0));
  }
  // The command answers through the same numbers() call, so the text sent and the text that comes
  // back can be compared directly.
  const std::string written = platform::json::dump(platform::json::numbers(samples));
  CommandHost host(std::nullopt, table_with_echo());
  EXPECT_EQ(shown(call(host, "echo_floats", R"({"values":)" + written + "}")), written);
}

// A value read from arguments, as one line: floats by their bits, so that
// -0.0 is not 0.0 and no rounding hides.
std::string rendered(float v) { return "f" + std::to_string(std::bit_cast<std::uint32_t>(v)); }
// The letter in front marks the type, so values of different types never read the same, even when
// their digits agree.
std::string rendered(double v) { return "d" + std::to_string(std::bit_cast<std::uint64_t>(v)); }
std::string rendered(std::int64_t v) { return "i" + std::to_string(v); }
std::string rendered(std::uint32_t v) { return "u" + std::to_string(v); }
std::string rendered(const std::string& v) { return "s" + v; }
std::string rendered(const Json& v) { return platform::json::dump(v); }
std::string rendered(const Marker& v) { return "m" + rendered(v.time_secs) + v.track_label; }
std::string rendered(const Pick& v) { return "p" + rendered(v.exit_time_secs); }
// The word in front keeps an absent value apart from a present but empty one.
template <class T>
std::string rendered(const std::optional<T>& v) {
  return v ? "some " + rendered(*v) : "none";
}
// The overloads for the element types have to stand above this one: a plain name in a template is
// looked up where the template is defined, and lookup through the argument's own namespace does
// not lead here for these types. Each element ends in a comma, so the integers 1 and 2 give
// "[i1,i2,]".
template <class T>
std::string rendered(const std::vector<T>& v) {
  std::string out = "[";
  for (const T& e : v) out += rendered(e) + ",";
  return out + "]";
}

// Reads key as each kind of parameter, from args, one line per kind.
std::vector<std::string> read_every_way(const desktop::commands::Args& args, const std::string& key) {
  // One entry for each kind, in a fixed order, so that two results can be compared place by place.
  std::vector<std::string> out;
  // A lambda's template argument is awkward to name in a call, so the type travels in an empty
  // type_identity object and is deduced from it.
  const auto add = [&]<class T>(std::type_identity<T>) {
    // The command name goes into error texts, so it is the same for each reading and cannot cause
    // a difference.
    const auto read = args.get<T>("cmd", key);
    // A refusal is kept as its full text, which makes the comparison cover the wording and not
    // just the fact that reading failed.
    out.push_back(read ? rendered(*read) : "err: " + read.error());
  };
  add(std::type_identity<std::vector<float>>{});
  add(std::type_identity<std::vector<double>>{});
  add(std::type_identity<std::vector<std::int64_t>>{});
  add(std::type_identity<std::vector<std::uint32_t>>{});
  add(std::type_identity<std::vector<std::string>>{});
  add(std::type_identity<std::vector<std::optional<double>>>{});
  add(std::type_identity<std::vector<std::vector<double>>>{});
  add(std::type_identity<std::vector<Marker>>{});
  add(std::type_identity<std::optional<std::vector<float>>>{});
  add(std::type_identity<Json>{});
  add(std::type_identity<std::string>{});
  add(std::type_identity<double>{});
  add(std::type_identity<Marker>{});
  add(std::type_identity<std::optional<Pick>>{});
  return out;
}

// A long list of numbers is read from the argument text without a node per
// number; every kind of parameter must read it exactly as it reads the
// ordinary array (here: the same text parsed as a request's member, which
// keeps no such lists): the same values to the bit, the same refusals.
TEST(CommandArgs, LongListsOfNumbersReadAsOrdinaryArraysDo) {
  std::string numbers;  // 70 numbers of many forms, integers among them
  // Both arms of the conditional become double, so the loop writes each number with six decimals:
  // i = 7 gives 7.000000 and i = 1 gives -0.963000. The numbers without a decimal point come from
  // the list that follows.
  for (int i = 0; i < 60; ++i) numbers += std::to_string(i % 7 == 0 ? i : i * 0.037 - 1.0) + ",";
  // Spellings at the edges: a negative zero with and without a point, a capital exponent with a
  // plus sign, a value too small for a float, an integer too long for 64 bits, and 4294967295, the
  // largest u32.
  numbers +=
      "-0,-0.0,1E+2,2.5e-7,4.9406564584124654e-324,0.1000000000000000055511151231257827,"
      "123456789012345678901234567890,3.4028235e38,-3.4028235e38,4294967295";
  // The added elements stand at the front or at the end, so a refusal has to come out the same at
  // once and after 70 numbers. Read as floats, for example, the list with 1e39 is good up to its
  // last element. The empty list has no number at all.
  const std::string cases[] = {
      "[" + numbers + "]",
      "[" + numbers + ",1e39]",
      "[-3.4028236e38," + numbers + "]",
      "[" + numbers + ",4294967296]",
      "[" + numbers + ",-1]",
      "[" + numbers + ",7.0]",
      "[" + numbers + ",9223372036854775807,-9223372036854775808]",
      "[" + numbers + ",18446744073709551615]",
      "[" + numbers + R"(,"x"])",
      "[" + numbers + ",[2]]",
      "[" + numbers + ",null]",
      "[true," + numbers + "]",
      R"([{"a":1,"a":2},)" + numbers + "]",
      "[]",
  };
  for (const std::string& values : cases) {
    // Names the case by its last 40 characters, where the added element mostly is. The minimum
    // matters for "[]": without it 2 - 40 would wrap around and substr would throw.
    SCOPED_TRACE(values.substr(values.size() - std::min<std::size_t>(values.size(), 40)));
    for (const std::string& text :
         {R"({"rate":1,"values":)" + values + "}", R"({"values":[1],"values":)" + values + "}"}) {
      // The text is read directly here, and below as the "args" member of a larger object; the two
      // results must not be distinguishable by reading.
      const auto listed = desktop::commands::Args::parse(text);
      // Repeated keys have to stay known in this parse, or the text that has "values" twice and
      // the element with "a" twice would read differently from the direct one.
      auto request = platform::json::parse_noting_duplicates(R"({"args":)" + text + "}");
      ASSERT_TRUE(request);
      // The request is moved from, which is fine because it is parsed anew for each text.
      const auto ordinary = desktop::commands::Args::from_member(std::move(*request), "args");
      EXPECT_EQ(read_every_way(listed, "values"), read_every_way(ordinary, "values"));
      // The first text has a number under rate beside the list, and the second has no rate at all,
      // so this compares both a plain value and a missing key.
      EXPECT_EQ(read_every_way(listed, "rate"), read_every_way(ordinary, "rate"));
    }
  }
}

// The argument object is level 1, so a key may hold 511 nested arrays.
TEST(CommandArgs, NestingPastTheLimitIsAnArgumentError) {
  CommandHost host(std::nullopt);
  // Puts n empty arrays inside one another: n = 2 gives {"slot":[[]]}.
  const auto slot_nested = [](std::size_t n) {
    return R"({"slot":)" + std::string(n, '[') + std::string(n, ']') + "}";
  };
  const std::string too_deep = "err: invalid args `slot` for command `get_sections`: nested deeper than 512 levels";
  // With the object around them, 511 arrays reach level 512, which is still allowed. The text
  // parses, and the refusal is about the type.
  EXPECT_EQ(shown(call(host, "get_sections", slot_nested(511))),
            "err: invalid args `slot` for command `get_sections`: invalid type: sequence, expected a string");
  // One array more makes 513 levels, so the depth is reported before the type is looked at.
  EXPECT_EQ(shown(call(host, "get_sections", slot_nested(512))), too_deep);
  // Far beyond the limit the answer is the same, so the depth of the input does not carry over
  // into the reading.
  EXPECT_EQ(shown(call(host, "get_sections", slot_nested(100000))), too_deep);
}

TEST(CommandArgs, CommandsWithoutParametersIgnoreTheirArguments) {
  CommandHost host(std::nullopt);
  // No argument stage: even text that is no JSON does not stop them.
  const auto home = call(host, "user_home_dir", "[1, 2");
  // A repeated key, which is an error for a command that reads that key, is ignored as well.
  const auto again = call(host, "user_home_dir", R"({"x":1,"x":2})");
  // The home directory depends on the machine, so the two answers are compared with each other and
  // not with a fixed text.
  EXPECT_EQ(shown(home), shown(again));
}

}  // namespace
