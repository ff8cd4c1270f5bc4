// Where the tests find the programs the build makes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace testsupport {

// The program name in the build's tools folder: below CORVANE_BUILD_DIR,
// which ctest sets for every test, else below the working folder.  The
// program need not exist (a build of the tests alone).
inline std::filesystem::path built_tool(std::string_view name) {
  const char* build = std::getenv("CORVANE_BUILD_DIR");
  return std::filesystem::path(build != nullptr ? build : ".") / "tools" / name;
}

}  // namespace testsupport
