// Fuzz target: the profile store's reading of one profile file, as the
// store reads each file of its folder.  Any text must either be refused
// with a text or give a stored profile that the store's writer writes as a
// file which reads back as the same profile.
#include "engine/mixing/dj_profile_store.h"
#include "platform/json.h"
#include "tools/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine::dj_profile_store::StoredProfile;
  const auto stored = platform::json::from_text<StoredProfile>(fuzz::text_of(data, size));
  if (!stored) {
    if (stored.error().empty()) fuzz::broken("a refused profile file has a text");
    return 0;
  }
  const std::string written = platform::json::to_pretty_text(*stored);
  const auto again = platform::json::from_text<StoredProfile>(written);
  if (!again) fuzz::broken("a written profile file reads back");
  if (platform::json::to_pretty_text(*again) != written) fuzz::broken("a written profile file reads back the same");
  return 0;
}
