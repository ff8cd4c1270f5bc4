// Work handed to the main thread must run there and nowhere else, also while
// no main loop runs (before it starts, or after it ended at quit), since the
// page's replies and events touch the web view.
#include <gtest/gtest.h>

#include <glib.h>

#include <thread>

#include "desktop/shell/main_thread.h"

namespace desktop::shell {
namespace {

TEST(RunOnMain, ATaskFromAnotherThreadWaitsForTheMainLoopEvenWhenNoneRuns) {
  std::thread::id ran_on;
  std::thread worker([&] { run_on_main([&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_EQ(ran_on, std::thread::id()) << "the task ran on the thread that queued it";

  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(RunOnMain, ATaskFromTheLoopsOwnThreadRunsAtOnce) {
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  bool ran = false;
  run_on_main([&] { ran = true; });
  EXPECT_TRUE(ran);
  g_main_context_release(nullptr);
}

}  // namespace
}  // namespace desktop::shell
