// The window's thread during a command call from the page with an 8 MB
// argument (about 760,000 float samples).  BM_ReceiveLargeCall is the
// bridge's own share: from the message text to the command started on its
// task, as the application wires it; the time is the main thread's CPU
// time, so other processes on the machine do not count.  The call's answer
// is waited for outside the timing.  BM_MessageTextOfLargeCall is WebKit's
// share before that: turning the posted JavaScript string into text.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <time.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/command.h"
#include "desktop/commands/dispatch.h"
#include "desktop/shell/command_call.h"
#include "desktop/shell/gobject_ptr.h"
#include "desktop/shell/page_bridge.h"
#include "platform/json.h"

namespace {

using desktop::commands::Answer;
using desktop::commands::CommandContext;
using desktop::commands::Json;
using desktop::commands::Key;

constexpr std::size_t kSamples = 760000;

// The message the page's bridge posts for take_samples({samples, sampleRate}).
std::string large_call() {
  std::vector<float> samples(kSamples);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(0.5 * std::sin(0.0576 * static_cast<double>(i)));
  }
  Json args = Json::object();
  args["samples"] = platform::json::numbers(samples);
  args["sampleRate"] = 48000;
  Json message = Json::object();
  message["op"] = "invoke";
  message["name"] = "take_samples";
  message["args"] = std::move(args);
  return platform::json::dump(message);
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_ReceiveLargeCall(benchmark::State& state) {
  std::vector<desktop::commands::Command> table;
  table.push_back(desktop::commands::command(
      "take_samples", [](const CommandContext&, std::vector<float> samples) -> Answer { return Json(samples.size()); },
      Key<std::vector<float>>{"samples"}));
  desktop::commands::CommandHost host(std::nullopt, std::move(table));
  // As the application adapts a page call to the command table.
  auto handler = [&host](desktop::shell::CommandCall call) {
    auto reply = call.reply;
    return desktop::commands::dispatch_command(host, call.name, std::move(call.args_json), [reply](Answer answer) {
      answer ? reply(platform::json::dump(*answer)) : reply(std::unexpected(answer.error()));
    });
  };
  desktop::shell::FileScope scope({});
  desktop::shell::PageBridge bridge(handler, scope, desktop::shell::EventSink(), [] { return nullptr; });

  // This thread plays the window's: answers come back through its loop.
  GMainContext* main = g_main_context_default();
  g_main_context_acquire(main);
  const std::string text = large_call();
  for (auto _ : state) {
    std::string message = text;
    std::optional<std::string> envelope;
    const double start = thread_cpu_seconds();
    bridge.receive(std::move(message), [&envelope](const std::string& e) { envelope = e; });
    state.SetIterationTime(thread_cpu_seconds() - start);
    while (!envelope) g_main_context_iteration(main, TRUE);
    if (*envelope != "{\"ok\":" + std::to_string(kSamples) + "}") {
      state.SkipWithError(("unexpected answer " + envelope->substr(0, 200)).c_str());
      break;
    }
  }
  g_main_context_release(main);
  state.counters["message_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReceiveLargeCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MessageTextOfLargeCall(benchmark::State& state) {
  desktop::shell::GObjectPtr<JSCContext> context(jsc_context_new());
  const std::string text = large_call();
  desktop::shell::GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    auto message = desktop::shell::message_text(value.get());
    state.SetIterationTime(thread_cpu_seconds() - start);
    benchmark::DoNotOptimize(message);
  }
  state.counters["message_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_MessageTextOfLargeCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
