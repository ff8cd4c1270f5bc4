// One program per application folder: the lock, the request that a later
// launch sends, and the lock's hand-over when its holder goes.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dirs.h"

namespace {

namespace fs = std::filesystem;
using platform::InstanceLock;

// A second take in the same process stands for a second launch: each take
// opens the lock file anew, and such locks exclude each other.
TEST(SingleInstance, ALaterLaunchFindsTheLockTakenAndReachesTheHolder) {
  platform::ScopedTempDir dir;
  // The result has two levels: the outer one is an error when the folder cannot be used, the inner
  // one is empty when another holder has the lock.
  auto first = InstanceLock::take(dir.path());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(platform::take_instance_requests((*first)->request_fd()), 0) << "nobody has asked yet";

  auto second = InstanceLock::take(dir.path());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(second->has_value());
  EXPECT_TRUE(platform::ask_running_instance(dir.path()));
  EXPECT_TRUE(platform::ask_running_instance(dir.path()));
  // Requests wait until the holder collects them: two asks are reported as 2 by one call, and the
  // next call finds 0 because collecting removes them.
  EXPECT_EQ(platform::take_instance_requests((*first)->request_fd()), 2);
  EXPECT_EQ(platform::take_instance_requests((*first)->request_fd()), 0);
}

TEST(SingleInstance, TheLockPassesOnWhenItsHolderGoesAndItsSocketFileIsReplaced) {
  platform::ScopedTempDir dir;
  {
    // The lock lives in this inner scope, so it is released before the checks below.
    auto first = InstanceLock::take(dir.path());
    ASSERT_TRUE(first.has_value() && first->has_value());
  }
  // The socket file outlives its holder, so its presence does not prove that an instance runs;
  // asking does.
  EXPECT_TRUE(fs::exists(dir.path() / "instance.socket")) << "left behind as by a crash";
  EXPECT_FALSE(platform::ask_running_instance(dir.path())) << "nobody listens on a stale socket";
  // Taking the lock must put a listening socket in place of the stale file, or the ask below would
  // still reach nobody.
  auto next = InstanceLock::take(dir.path());
  ASSERT_TRUE(next.has_value()) << next.error();
  ASSERT_TRUE(next->has_value());
  EXPECT_TRUE(platform::ask_running_instance(dir.path()));
  EXPECT_EQ(platform::take_instance_requests((*next)->request_fd()), 1);
}

TEST(SingleInstance, FoldersAreIndependentAndDeepOnesWork) {
  platform::ScopedTempDir dir;
  // The 120-character folder name alone exceeds the 108 bytes that a Unix socket address holds for
  // a path on Linux, so the plain full path would not fit.
  const fs::path deep = dir.path() / std::string(120, 'd') / "com.corvane.app";
  const fs::path other = dir.path() / "other" / "com.corvane.app";
  fs::create_directories(deep);
  fs::create_directories(other);
  auto a = InstanceLock::take(deep);
  auto b = InstanceLock::take(other);
  // error() may be called only when the outer result failed; when it holds an empty inner value,
  // the message stays blank.
  ASSERT_TRUE(a.has_value() && a->has_value()) << (a ? "" : a.error());
  ASSERT_TRUE(b.has_value() && b->has_value()) << (b ? "" : b.error());
  EXPECT_TRUE(platform::ask_running_instance(deep));
  EXPECT_EQ(platform::take_instance_requests((*a)->request_fd()), 1);
  // The request went to the deep folder's holder, so this one must see none.
  EXPECT_EQ(platform::take_instance_requests((*b)->request_fd()), 0);
}

TEST(SingleInstance, AFolderThatCannotBeOpenedIsAnError) {
  platform::ScopedTempDir dir;
  const fs::path missing = dir.path() / "missing";
  auto lock = InstanceLock::take(missing);
  ASSERT_FALSE(lock.has_value());
  // Taking the lock reports the folder and the system's cause, while asking just answers false.
  EXPECT_EQ(lock.error(), "cannot open " + missing.string() + ": No such file or directory");
  EXPECT_FALSE(platform::ask_running_instance(missing));
}

}  // namespace
