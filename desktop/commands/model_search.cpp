/*
 * Probes fixed candidate paths one by one and returns the first that exists, so the order within
 * each table is the order of preference. Misses in the models folder are silent, while later
 * candidates go through check, which logs the probe before its result. Existence is the whole
 * test: no candidate is opened here.
 */
#include "desktop/commands/model_search.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/locations.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModelNames[] = {"ggml-medium.en.bin", "ggml-small.en.bin", "ggml-base.en.bin",
                                       "ggml-tiny.en.bin"};
constexpr const char* kTinyModel = "ggml-tiny.en.bin";
constexpr const char* kNearbyModels[] = {"models/ggml-tiny.en.bin", "../models/ggml-tiny.en.bin",
                                         "../../models/ggml-tiny.en.bin"};

// The error_code overload reports failure instead of throwing; a path that cannot be examined, for
// lack of permission say, counts as absent and the search moves on.
bool found(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string shown(const fs::path& path) { return platform::unicode::printable(path.native()); }

// Step 2 and 3 of the search: a checked candidate, reported either way.
bool check(const fs::path& candidate) {
  std::fprintf(stderr, "[Corvane] Checking whisper model at: %s\n", shown(candidate).c_str());
  if (!found(candidate)) return false;
  std::fprintf(stderr, "[Corvane] Found whisper model at: %s\n", shown(candidate).c_str());
  return true;
}

}  // namespace

std::optional<fs::path> find_whisper_model() {
  const auto models = platform::locations::speech_models_folder();
  if (models) {
    for (const char* name : kModelNames) {
      const fs::path candidate = *models / name;
      if (found(candidate)) {
        std::fprintf(stderr, "[Corvane] Found whisper model (%s) at: %s\n", name, shown(candidate).c_str());
        return candidate;
      }
    }
  }
  for (const char* nearby : kNearbyModels) {
    // The result stays relative, so it names this file only while the working folder is unchanged.
    if (check(nearby)) return fs::path(nearby);
  }
  // Found in step 1 already when it exists, unless it came since.
  if (!models) return std::nullopt;
  const fs::path tiny = *models / kTinyModel;
  if (check(tiny)) return tiny;
  return std::nullopt;
}

}  // namespace desktop::commands
