// Skimming JSON text: finding where the members of an object or the
// elements of an array begin and end without building any value, for
// readers that need a few small fields out of a large text and hand the
// rest on as it is.
//
// A skim is one forward pass over the text with constant stack use: nested
// values are stepped over with a bracket stack kept on the heap, never by
// recursion, so neither the size nor the depth of a text can exhaust the
// stack, and the time is linear in the text's length.  Nested values are
// only delimited (strings closed, brackets matched), not checked: whoever
// reads a value parses it and meets its faults then.
//
// Thread rules: every function here is pure and safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::json {

// Receives one object member: its key, decoded, and its value as the raw
// JSON text that spells it (no surrounding blanks).  The views live as long
// as the skimmed text (the key's only until the call returns).
using MemberVisitor = std::function<void(std::string_view key, std::string_view value)>;
// Receives one array element as its raw JSON text.
using ElementVisitor = std::function<void(std::string_view element)>;

// Calls visit for each member of the object that `text` holds (blanks may
// surround it), in text order, repeated keys included.  False when the text
// is not one delimited object, or a key is not a well-formed string; visit
// may have been called for the members before the fault.
bool skim_members(std::string_view text, const MemberVisitor& visit);

// As skim_members, for the elements of the array that `text` holds.
bool skim_elements(std::string_view text, const ElementVisitor& visit);

// The first quote or bracket of text at or after `at`; text.size() when
// there is none.  Blocks of 16 bytes without one are passed over whole, so
// that megabytes of numbers are stepped over quickly.
std::size_t next_structural(std::string_view text, std::size_t at);

// Whether `value` (raw JSON text of one value) is spelt as a string, that
// is, begins with a quote.  Says nothing of its escapes.
bool is_string(std::string_view value);

// The UTF-8 text of the JSON string `value` (raw text, quotes included),
// escapes decoded (a \u surrogate pair becomes its one code point);
// nullopt when value is not exactly one well-formed string: unclosed, a
// bad or lone-surrogate escape, a raw control character, ill-formed UTF-8.
std::optional<std::string> decode_string(std::string_view value);

}  // namespace platform::json
