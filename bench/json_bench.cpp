// The JSON reader over texts whose shape once made it slow: a request whose
// argument holds a long list of empty objects (the time should grow with the
// text's length, not its square), and a session-sized text of small
// records.  Counters: MB_per_sec of the text.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/json.h"

namespace {

// {"args":{"x":[{},{},…]}} with n objects.
std::string many_objects(std::size_t n) {
  std::string text = R"({"args":{"x":[)";
  for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "{}" : ",{}";
  return text + "]}}";
}

// n records of a few keys each, as a session file's blocks are.
std::string many_records(std::size_t n) {
  std::string text = R"({"format":"corvane-session/1","blocks":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) text += ',';
    text += R"({"id":")" + std::to_string(i) + R"(","start_secs":)" + std::to_string(0.25 * static_cast<double>(i)) +
            R"(,"gain_db":-3.5,"muted":false,"label":"verse \u00e9"})";
  }
  return text + "]}";
}

void read(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto parsed = platform::json::parse_noting_duplicates(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["MB_per_sec"] =
      benchmark::Counter(static_cast<double>(text.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadManyEmptyObjects(benchmark::State& state) {
  read(state, many_objects(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadManyEmptyObjects)
    ->Arg(160000)
    ->Arg(200000)
    ->Arg(320000)
    ->Arg(640000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReadManyRecords(benchmark::State& state) {
  read(state, many_records(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadManyRecords)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
