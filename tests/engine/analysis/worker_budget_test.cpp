/*
 * Pins the order in which the thread count is chosen: a valid variable first, then a usable
 * performance-core count, then the processors less two, with a minimum of one. worker_budget takes
 * all three as arguments, so tables can cover it; polite_thread_count is tested through the real
 * process environment.
 */
#include "engine/analysis/worker_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace engine {
namespace {

TEST(WorkerBudget, TheVariableWinsWhenItIsAPositiveWholeNumber) {
  struct Case {
    const char* value;
    unsigned expected;  // on 4 processors with no performance-core count
  };
  // Rejected values fall back to 4 - 2 = 2, a result no accepted row expects.
  const Case cases[] = {
      {"6", 6},   {" 6 ", 6}, {"+6", 6},          {"\t12\n", 12}, {"64", 64},  // no upper bound
      {"0", 2},   {"-2", 2},  {"six", 2},         {"", 2},        {"+", 2},   {"6x", 2},
      {"6 6", 2}, {"++6", 2}, {"99999999999", 2},  // overflow
  };
  for (const Case& c : cases) EXPECT_EQ(worker_budget(c.value, 4, std::nullopt), c.expected) << '"' << c.value << '"';
}

TEST(WorkerBudget, PerformanceCoresThenAllButTwo) {
  struct Case {
    std::optional<unsigned> parallelism, performance_cores;
    unsigned expected;
  };
  const Case cases[] = {
      {10, 8, 8},
      {10, 12, 8},  // more performance cores than processors: ignored
      {10, 0, 8},
      {10, std::nullopt, 8},
      {2, std::nullopt, 1},
      {3, std::nullopt, 1},
      {1, std::nullopt, 1},
      {0, std::nullopt, 1},
      {std::nullopt, std::nullopt, 2},  // unknown parallelism counts as 4
      {std::nullopt, 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker_budget(std::nullopt, c.parallelism, c.performance_cores), c.expected)
        << c.parallelism.value_or(99) << " / " << c.performance_cores.value_or(99);
  }
}

TEST(WorkerBudget, ReadsTheEnvironmentAtEveryCall) {
  const char* saved = std::getenv("CORVANE_MAX_THREADS");
  // Copied into a string because later setenv and unsetenv calls may invalidate the pointer from
  // getenv.
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("CORVANE_MAX_THREADS", "7", 1);
  EXPECT_EQ(polite_thread_count(), 7u);
  setenv("CORVANE_MAX_THREADS", "3", 1);
  EXPECT_EQ(polite_thread_count(), 3u);
  unsetenv("CORVANE_MAX_THREADS");
  // The result now depends on the machine, so only the lower bound can be checked.
  EXPECT_GE(polite_thread_count(), 1u);
  if (restore) setenv("CORVANE_MAX_THREADS", restore->c_str(), 1);
}

}  // namespace
}  // namespace engine
