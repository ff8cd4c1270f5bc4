// The shape every fuzz target takes: one function over one input's bytes,
// LLVMFuzzerTestOneInput, as AFL++'s driver (the fuzzing build) and
// replay.cpp (every other build: runs it on the files named on the command
// line) call it.  A check that finds a broken promise aborts, which the
// fuzzer records as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Aborts with the broken promise on standard error.
[[noreturn]] inline void broken(std::string_view promise) {
  std::fprintf(stderr, "broken: %.*s\n", static_cast<int>(promise.size()), promise.data());
  std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
