// The exclusive lock: who holds it, who is turned away, and when it passes.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>

#include "platform/dirs.h"
#include "platform/unique_fd.h"

namespace {

platform::UniqueFd open_file(const std::filesystem::path& path) {
  return platform::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

// Two opens of one file stand for two processes: such locks exclude each
// other within a process too.
TEST(FileLock, AHeldLockTurnsAwayOrHoldsBackAnotherOpenUntilItsHolderCloses) {
  platform::ScopedTempDir dir;
  platform::UniqueFd holder = open_file(dir.path() / "shared");
  platform::UniqueFd other = open_file(dir.path() / "shared");
  ASSERT_TRUE(holder && other);
  ASSERT_EQ(platform::lock_exclusive(holder.get()), 0);
  EXPECT_EQ(platform::lock_exclusive(other.get(), false), EWOULDBLOCK);
  EXPECT_EQ(platform::lock_exclusive(holder.get(), false), 0) << "the holder takes it again";

  auto waiting = std::async(std::launch::async, [&] { return platform::lock_exclusive(other.get()); });
  holder.close();
  EXPECT_EQ(waiting.get(), 0);
}

TEST(FileLock, ADescriptorThatIsNotOpenAnswersItsErrno) {
  EXPECT_EQ(platform::lock_exclusive(-1), EBADF);
  EXPECT_EQ(platform::lock_exclusive(-1, false), EBADF);
}

}  // namespace
