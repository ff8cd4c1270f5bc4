// Another local user who can write in a shared scope (the temp folder) swaps
// a folder for a link to somewhere else, over and over, while the page reads
// and writes below it.  Each request is checked by the file scope and then
// served as the page bridge serves it; whatever the timing, nothing outside
// the scope may be read or written.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "desktop/shell/file_access.h"
#include "desktop/shell/file_scope.h"
#include "platform/dirs.h"

namespace desktop::shell {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Tally {
  int reads = 0;
  int writes = 0;
  int refused = 0;
  int leaked = 0;
};

// <base>/scope/sub is a real folder and <base>/scope/swap a link to
// <base>/outside; a thread exchanges the two names as fast as it can.
TEST(ScopeRace, AFolderSwappedForALinkNeverLetsAReadOrWriteOut) {
  platform::ScopedTempDir dir("corvane-race-");
  const fs::path base = fs::canonical(dir.path());
  const fs::path scope_root = base / "scope";
  const fs::path outside = base / "outside";
  fs::create_directories(scope_root / "sub");
  fs::create_directories(outside);
  std::ofstream(scope_root / "sub" / "note.txt") << "inside";
  std::ofstream(outside / "note.txt") << "secret";
  fs::create_directory_symlink(outside, scope_root / "swap");
  FileScope scope({scope_root});

  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, (scope_root / "sub").c_str(), AT_FDCWD, (scope_root / "swap").c_str(),
                              RENAME_EXCHANGE);
  });

  Tally tally;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < deadline; ++round) {
    const bool write = round % 2 == 1;
    const std::string asked = (scope_root / "sub" / (write ? "page.txt" : "note.txt")).string();
    auto path = scope.resolve(asked);
    if (!path) {
      ++tally.refused;
      continue;
    }
    if (write) {
      tally.writes += write_whole_file(*path, "from the page").has_value();
      if (fs::exists(outside / "page.txt")) ++tally.leaked;
    } else {
      auto contents = read_whole_file(*path);
      tally.reads += contents.has_value();
      if (contents && *contents != "inside") ++tally.leaked;
    }
  }
  stop = true;
  swapper.join();

  EXPECT_EQ(tally.leaked, 0) << tally.reads << " reads, " << tally.writes << " writes";
  EXPECT_EQ(slurp(outside / "note.txt"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  // The race was really run: requests got through while the names flipped.
  EXPECT_GT(tally.reads, 0);
  EXPECT_GT(tally.writes, 0);
  EXPECT_GT(tally.refused, 0);
}

}  // namespace
}  // namespace desktop::shell
