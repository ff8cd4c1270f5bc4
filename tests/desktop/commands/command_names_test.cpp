// Every place that names a command names one the table registers: the page's
// calls (web/src), the benchmarks' calls (bench/) and the family lists in
// families.h.  A command renamed in its registration fails here, not at the
// first click.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "desktop/commands/dispatch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = CORVANE_SOURCE_DIR;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> registered() {
  std::set<std::string> names;
  for (const auto& c : desktop::commands::build_command_table()) names.emplace(c.name);
  return names;
}

// The first capture of pattern over every file below folder whose extension
// is one of extensions, with the file each was found in.
std::map<std::string, fs::path> captures(const fs::path& folder, const std::set<std::string>& extensions,
                                         const std::regex& pattern) {
  std::map<std::string, fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || !extensions.contains(entry.path().extension().string())) continue;
    const std::string text = read_text(entry.path());
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) {
      found.emplace((*m)[1].str(), entry.path());
    }
  }
  return found;
}

TEST(CommandNames, ThePageCallsOnlyRegisteredCommands) {
  const auto table = registered();
  const auto called = captures(kSource / "web" / "src", {".js", ".jsx"}, std::regex(R"(invoke\('([^']+)')"));
  ASSERT_GE(called.size(), 50u) << "the page's calls were not found under " << kSource;
  for (const auto& [name, file] : called) EXPECT_TRUE(table.contains(name)) << name << " in " << file;
}

// The commands the present page has no wrapper for, though the table keeps
// them for other callers (the command tool, the assistant).
TEST(CommandNames, EveryRegisteredCommandHasAPageWrapperOrIsListedHere) {
  const std::set<std::string> without_wrapper = {"library_clear_all", "library_get_lyrics", "session_load",
                                                 "user_home_dir"};
  const auto called = captures(kSource / "web" / "src", {".js", ".jsx"}, std::regex(R"(invoke\('([^']+)')"));
  for (const auto& name : registered()) {
    EXPECT_NE(called.contains(name), without_wrapper.contains(name))
        << name << (called.contains(name) ? " has a wrapper: take it off the list" : " has no wrapper");
  }
}

TEST(CommandNames, TheBenchmarksCallOnlyRegisteredCommands) {
  const auto table = registered();
  const auto called = captures(kSource / "bench", {".cpp", ".h"}, std::regex(R"(call_command\(\w+,\s*\"([^\"]+)\")"));
  ASSERT_FALSE(called.empty());
  for (const auto& [name, file] : called) EXPECT_TRUE(table.contains(name)) << name << " in " << file;
}

// Each family's comment in families.h lists its commands; together the lists
// name every registered command once.
TEST(CommandNames, TheFamilyListsNameEachRegisteredCommandOnce) {
  const std::string header = read_text(kSource / "desktop" / "commands" / "families.h");
  std::istringstream lines(header);
  std::multiset<std::string> listed;
  const std::regex name(R"(\b[a-z]+(?:_[a-z0-9]+)+\b)");
  bool in_list = false;
  for (std::string line; std::getline(lines, line);) {
    // The lists are the comments just above each add_ function, after the
    // file's own opening comment.
    if (line.rfind("namespace", 0) == 0) in_list = true;
    if (!in_list || line.rfind("//", 0) != 0) continue;
    for (std::sregex_iterator m(line.begin(), line.end(), name), end; m != end; ++m) listed.insert(m->str());
  }
  const auto table = registered();
  for (const auto& n : table) EXPECT_EQ(listed.count(n), 1u) << n;
  for (const auto& n : listed) EXPECT_TRUE(table.contains(n)) << n << " is listed but not registered";
}

}  // namespace
