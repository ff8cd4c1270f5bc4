// The task runtime and dispatch: no starvation, failed blocking work, each
// call answered once, locks released by failing holders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "tests/desktop/commands/command_calls.h"

namespace {

using desktop::commands::Answer;
using desktop::commands::CommandContext;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using desktop::commands::Runtime;

// A guard against hanging the test run; no answer comes anywhere near it.
constexpr auto kDeadlock = std::chrono::seconds(60);

TEST(Runtime, TasksGrowPastBusyOnesSoNoneIsStarved) {
  Runtime runtime;
  constexpr int kBusy = 12;
  std::latch release(1);
  std::latch all_busy(kBusy);
  for (int i = 0; i < kBusy; ++i) {
    ASSERT_TRUE(runtime.spawn([&] {
      all_busy.count_down();
      release.wait();
    }));
  }
  all_busy.wait();  // every one of them holds a thread at once
  std::promise<void> quick;
  ASSERT_TRUE(runtime.spawn([&] { quick.set_value(); }));
  EXPECT_EQ(quick.get_future().wait_for(kDeadlock), std::future_status::ready);
  release.count_down();
}

TEST(Runtime, BlockingWorkGivesItsValueOrTheTextOfWhatItThrew) {
  Runtime runtime;
  EXPECT_EQ(runtime.spawn_blocking([] { return 42; }).wait().value(), 42);
  const auto threw = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); }).wait();
  ASSERT_FALSE(threw);
  EXPECT_EQ(threw.error().text, "boom");
  const auto odd = runtime.spawn_blocking([] { throw 7; }).wait();
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text, "unknown exception");
}

TEST(Runtime, EndingWaitsForEveryTaskAndTheWorkTheyStart) {
  std::atomic<int> done{0};
  {
    Runtime runtime;
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(runtime.spawn([&] {
        auto v = runtime.spawn_blocking([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return 1;
        });
        done += v.wait().value();
        // A task started by a task while the runtime is ending still runs.
        ASSERT_TRUE(runtime.spawn([&] { done += 1; }));
      }));
    }
  }
  EXPECT_EQ(done.load(), 40);
}

// A table of test commands beside the real ones.
std::vector<desktop::commands::Command> table_with(std::vector<desktop::commands::Command> extra) {
  auto table = desktop::commands::build_command_table();
  for (auto& c : extra) table.push_back(std::move(c));
  return table;
}

Answer throws_in_body(const CommandContext&) { throw std::runtime_error("body failed"); }

Answer throws_in_blocking_work(const CommandContext& ctx) {
  auto r = desktop::commands::await_blocking(
      ctx, "Thread error: ", []() -> int { throw std::runtime_error("analysis blew up"); });
  if (!r) return std::unexpected(r.error());
  return *r;
}

// Fails while it holds slot "a"'s lock.
Answer throws_holding_slot(const CommandContext& ctx) {
  auto held = ctx.state.slot_a.lock_safe();
  throw std::runtime_error("failed while holding the slot");
}

TEST(Dispatch, EveryCallIsAnsweredExactlyOnceWhateverTheBodyDoes) {
  CommandHost host(std::nullopt, table_with({desktop::commands::command("throws_in_body", throws_in_body),
                                             desktop::commands::command("throws_in_blocking", throws_in_blocking_work),
                                             desktop::commands::command("throws_holding_slot", throws_holding_slot)}));
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {"throws_in_body", "{}", "err: Internal error: body failed"},
      {"throws_in_blocking", "{}", "err: Thread error: analysis blew up"},
      {"throws_holding_slot", "{}", "err: Internal error: failed while holding the slot"},
      // The failed holder let go of the lock: the slot reads normally.
      {"get_sections", R"({"slot":"a"})", "err: Song not analyzed"},
      {"get_sections", R"({"slot":"x"})", "err: Invalid slot"},
      {"user_home_dir", "{}", nullptr},
  };
  constexpr int kRounds = 8;
  std::vector<std::atomic<int>> replies(std::size(cases));
  std::vector<std::string> answers(std::size(cases));
  std::mutex answers_mutex;
  std::latch all_answered(kRounds * static_cast<std::ptrdiff_t>(std::size(cases)));
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      ASSERT_TRUE(desktop::commands::dispatch_command(host, cases[i].name, cases[i].args, [&, i](Answer a) {
        ++replies[i];
        {
          std::lock_guard lock(answers_mutex);
          answers[i] = commandtest::shown(a);
        }
        all_answered.count_down();
      }));
    }
  }
  all_answered.wait();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(replies[i].load(), kRounds) << cases[i].name;
    if (cases[i].answer != nullptr) {
      EXPECT_EQ(answers[i], cases[i].answer);
    }
  }
}

// The speech-model status is answered before dispatch returns, on the
// caller's thread, even when no task thread is free to run it.
TEST(Dispatch, TheModelStatusAnswersOnTheCallersThreadWhileEveryTaskThreadIsBusy) {
  // Declared before the host, so that a reply that wrongly waited for a
  // task thread still finds them when the host's end lets it run.
  const char* const names[] = {"whisper_model_status", "whisper_model_status_studio"};
  std::optional<Answer> answers[std::size(names)];
  std::thread::id answered_on[std::size(names)];
  std::latch release(1);
  CommandHost host(std::nullopt);
  std::latch all_busy(desktop::commands::kMaxTaskThreads);
  for (std::size_t i = 0; i < desktop::commands::kMaxTaskThreads; ++i) {
    ASSERT_TRUE(host.runtime().spawn([&] {
      all_busy.count_down();
      release.wait();
    }));
  }
  all_busy.wait();
  for (std::size_t i = 0; i < std::size(names); ++i) {
    ASSERT_TRUE(desktop::commands::dispatch_command(host, names[i], "{}", [&, i](Answer a) {
      answers[i] = std::move(a);
      answered_on[i] = std::this_thread::get_id();
    }));
    EXPECT_TRUE(answers[i].has_value() && answers[i]->has_value())
        << names[i] << " not answered before dispatch returned";
    EXPECT_EQ(answered_on[i], std::this_thread::get_id()) << names[i];
  }
  release.count_down();
}

TEST(Dispatch, UnknownNamesAreLeftToTheCallerWithoutAReply) {
  CommandHost host(std::nullopt);
  bool replied = false;
  EXPECT_FALSE(desktop::commands::dispatch_command(host, "nope", "{}", [&](Answer) { replied = true; }));
  EXPECT_FALSE(replied);
  EXPECT_EQ(desktop::commands::not_found_text("nope"), "Command nope not found");
}

}  // namespace
