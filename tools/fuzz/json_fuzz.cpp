// Fuzz target: the JSON reader every request goes through.  Text either
// fails with a message or gives a value whose compact and pretty forms read
// back as the same value, with no repeated keys.
#include "platform/json.h"
#include "tools/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = platform::json::parse_noting_duplicates(fuzz::text_of(data, size));
  if (!parsed) {
    if (parsed.error().empty()) fuzz::broken("a parse error has a message");
    return 0;
  }
  for (const auto& written : {platform::json::dump(parsed->value), platform::json::dump_pretty(parsed->value)}) {
    const auto again = platform::json::parse_noting_duplicates(written);
    if (!again) fuzz::broken("written JSON reads back");
    if (again->value != parsed->value) fuzz::broken("written JSON reads back as the same value");
    if (!again->duplicates.empty()) fuzz::broken("written JSON repeats no key");
  }
  return 0;
}
