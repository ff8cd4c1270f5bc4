// Fuzz target: the JSON reader every request goes through.  Text either
// fails with a message or gives a value whose compact form reads back as the
// same value, with no repeated keys.
#include "platform/json.h"
#include "tools/fuzz/fuzz_input.h"

int main(int argc, char** argv) {
  return fuzz::run_each(argc, argv, [](const char* path) {
    const std::string text = fuzz::read_input(path);
    const auto parsed = platform::json::parse_noting_duplicates(text);
    if (!parsed) {
      if (parsed.error().empty()) fuzz::broken("a parse error has a message");
      return;
    }
    for (const auto& written : {platform::json::dump(parsed->value), platform::json::dump_pretty(parsed->value)}) {
      const auto again = platform::json::parse_noting_duplicates(written);
      if (!again) fuzz::broken("written JSON reads back");
      if (again->value != parsed->value) fuzz::broken("written JSON reads back as the same value");
      if (!again->duplicates.empty()) fuzz::broken("written JSON repeats no key");
    }
  });
}
