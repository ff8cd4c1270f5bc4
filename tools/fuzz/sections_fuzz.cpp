// Fuzz target: the section index cache's reading of one index file, as the
// cache reads each file of its folder.  Any text must either be refused
// with a text or give an index that the cache's writer writes as a file
// which reads back as the same index.
#include "engine/mixing/section_cache.h"
#include "platform/json.h"
#include "tools/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto index = platform::json::from_text<engine::SongIndex>(fuzz::text_of(data, size));
  if (!index) {
    if (index.error().empty()) fuzz::broken("a refused index file has a text");
    return 0;
  }
  const std::string written = platform::json::to_pretty_text(*index);
  const auto again = platform::json::from_text<engine::SongIndex>(written);
  if (!again) fuzz::broken("a written index file reads back");
  if (platform::json::to_pretty_text(*again) != written) fuzz::broken("a written index file reads back the same");
  return 0;
}
