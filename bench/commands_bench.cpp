// The command layer's own costs: one call's round trip through dispatch and
// the task runtime, reading a large samples argument, and writing a large
// float array and a long list of records as answers.  The Floor benchmarks
// are the least any reader or writer of those numbers must spend: from_chars
// over the same text, to_chars of the same floats.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_command.h"
#include "desktop/commands/app_state.h"
#include "desktop/commands/args.h"
#include "desktop/commands/dispatch.h"
#include "desktop/commands/records.h"
#include "desktop/commands/shared_word.h"
#include "engine/engine.h"
#include "platform/dirs.h"
#include "platform/json.h"
#include "tests/support/songs.h"

namespace {

using desktop::commands::Answer;

// One second of a tone at 48 kHz, as the page would send a producer tag.
std::vector<float> tone(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(0.5 * std::sin(0.0576 * static_cast<double>(i)));
  return s;
}

void BM_DispatchRoundTrip(benchmark::State& state) {
  desktop::commands::CommandHost host(std::nullopt);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::call_command(host, "get_sections", R"({"slot":"a"})"));
  }
}
BENCHMARK(BM_DispatchRoundTrip)->UseRealTime();

// get_shared_word's search over two songs of n words each: linear in n.
void BM_SharedWord(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<desktop::TimestampedWordData> a;
  std::vector<desktop::TimestampedWordData> b;
  for (std::size_t i = 0; i < n; ++i) {
    a.push_back({"word" + std::to_string(i % 700), 0.4 * static_cast<double>(i), 0.0, 1.0});
    b.push_back({"Word" + std::to_string((i * 7) % 1100) + "!", 0.4 * static_cast<double>(i), 0.0, 1.0});
  }
  for (auto _ : state) benchmark::DoNotOptimize(desktop::commands::find_shared_word(a, b, 60.0));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}
BENCHMARK(BM_SharedWord)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ReadSamplesArgument(benchmark::State& state) {
  const auto samples = tone(static_cast<std::size_t>(state.range(0)));
  platform::json::Json args = platform::json::Json::object();
  args["samples"] = platform::json::numbers(samples);
  args["sampleRate"] = 48000;
  const std::string text = args.dump();
  for (auto _ : state) {
    const auto parsed = desktop::commands::Args::parse(text);
    auto read = parsed.get<std::vector<float>>("save_producer_tag", "samples");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadSamplesArgument)->Arg(48000)->Arg(480000)->Unit(benchmark::kMillisecond);

// Every number of the samples argument's text through from_chars, nothing
// else: each one's start is found by stepping over the separator.
void BM_ReadSamplesFloor(benchmark::State& state) {
  const auto samples = tone(static_cast<std::size_t>(state.range(0)));
  const std::string text = platform::json::dump(platform::json::numbers(samples));
  std::vector<float> read(samples.size());
  for (auto _ : state) {
    const char* at = text.data() + 1;
    const char* end = text.data() + text.size();
    for (float& v : read) {
      at = std::from_chars(at, end, v).ptr + 1;
    }
    benchmark::DoNotOptimize(read.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSamplesFloor)->Arg(480000)->Unit(benchmark::kMillisecond);

// A float array answered as the page receives it: extract_word_clip cuts
// range(0) samples of a 48 kHz tone through dispatch, and its answer is
// written as the shell's command handler writes it.
void BM_WriteFloatArray(benchmark::State& state) {
  constexpr std::uint32_t kRate = 48000;
  const auto n = static_cast<std::size_t>(state.range(0));
  desktop::commands::CommandHost host(std::nullopt);
  desktop::commands::store_analysis(host.state().slot_inspect, [&] {
    engine::SongAnalysis analysis;
    analysis.audio = std::make_shared<const engine::AudioData>(testsupport::to_audio(tone(n + kRate), kRate));
    return std::make_shared<const engine::SongAnalysis>(std::move(analysis));
  }());
  const std::string args =
      R"({"slot":"inspect","startSecs":0,"durationSecs":)" + std::to_string(static_cast<double>(n) / kRate) + "}";
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    const Answer a = bench::call_command(host, "extract_word_clip", args);
    if (!a) {
      state.SkipWithError(a.error().c_str());
      break;
    }
    const std::string text = platform::json::dump(*a);
    text_bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
}
BENCHMARK(BM_WriteFloatArray)->Arg(48000)->Arg(480000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floats' shortest forms through to_chars, comma-separated, nothing else.
void BM_WriteFloatsFloor(benchmark::State& state) {
  const auto samples = tone(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text(samples.size() * 16 + 2, '\0');
    char* at = text.data();
    *at++ = '[';
    for (float v : samples) {
      at = std::to_chars(at, text.data() + text.size(), v).ptr;
      *at++ = ',';
    }
    at[-1] = ']';
    text.resize(static_cast<std::size_t>(at - text.data()));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}
BENCHMARK(BM_WriteFloatsFloor)->Arg(480000)->Unit(benchmark::kMillisecond);

// save_producer_tag as the page calls it: the argument text of 760,000
// samples (about 8 MB) read, the tag written whole and answered.
void BM_SaveProducerTag(benchmark::State& state) {
  const platform::ScopedTempDir data("corvane-tag-bench-");
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const auto samples = tone(760000);
  platform::json::Json args = platform::json::Json::object();
  args["samples"] = platform::json::numbers(samples);
  args["sampleRate"] = 48000;
  const std::string text = platform::json::dump(args);
  desktop::commands::CommandHost host(std::nullopt);
  for (auto _ : state) {
    const Answer a = bench::call_command(host, "save_producer_tag", text);
    if (!a) {
      state.SkipWithError(a.error().c_str());
      break;
    }
  }
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SaveProducerTag)->Unit(benchmark::kMillisecond)->UseRealTime();

// A long get_sections answer: records written through their table.
void BM_WriteSectionAnswer(benchmark::State& state) {
  const std::vector<desktop::commands::SectionInfo> sections(static_cast<std::size_t>(state.range(0)),
                                                             {"chorus", 16, 24, 32.0, 48.0, 0.21, 0.87});
  for (auto _ : state) {
    const std::string text = platform::json::dump(desktop::commands::to_json(sections));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sections.size()));
}
BENCHMARK(BM_WriteSectionAnswer)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
