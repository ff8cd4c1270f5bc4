// Fuzz target: the argument reader of the command table.  Every key of the
// argument object (and a few fixed ones) is read as each kind of parameter
// the commands take; each read either fails with a reason or gives a value
// that keeps its conversion's promise.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/commands/args.h"
#include "tests/support/arg_records.h"
#include "tools/fuzz/fuzz_target.h"

namespace fuzz {
namespace {

using desktop::commands::Args;
using testsupport::Marker;
using testsupport::Pick;

template <class T>
void read_as(const Args& args, const std::string& key) {
  const auto value = args.get<T>("fuzz", key);
  if (!value) {
    if (!value.error().starts_with("invalid args `" + key + "` for command `fuzz`: ")) {
      broken("an argument error names its key and command");
    }
    return;
  }
  if constexpr (std::is_same_v<T, float>) {
    if (!std::isfinite(*value)) broken("a 32-bit float argument is finite");
  } else if constexpr (std::is_same_v<T, std::vector<float>>) {
    for (float f : *value) {
      if (!std::isfinite(f)) broken("32-bit float arguments are finite");
    }
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    if (value->native().find('\0') != std::string::npos) broken("a path argument holds no NUL");
  }
}

void read_every_way(const Args& args, const std::string& key) {
  read_as<std::string>(args, key);
  read_as<bool>(args, key);
  read_as<double>(args, key);
  read_as<float>(args, key);
  read_as<std::int64_t>(args, key);
  read_as<std::uint64_t>(args, key);
  read_as<std::uint32_t>(args, key);
  read_as<std::filesystem::path>(args, key);
  read_as<std::optional<std::int64_t>>(args, key);
  read_as<std::vector<float>>(args, key);
  read_as<std::vector<std::string>>(args, key);
  read_as<std::vector<Marker>>(args, key);
  read_as<std::optional<Pick>>(args, key);
  read_as<std::vector<std::vector<double>>>(args, key);
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const auto args = desktop::commands::Args::parse(text);
  std::vector<std::string> keys = {"samples", "sampleRate", "markers", "pick", "path", "slot"};
  if (const auto parsed = platform::json::parse_noting_duplicates(text); parsed && parsed->value.is_object()) {
    for (const auto& [key, value] : parsed->value.items()) keys.push_back(key);
  }
  for (const auto& key : keys) fuzz::read_every_way(args, key);
  return 0;
}
