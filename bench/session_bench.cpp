// The session editor's steady costs: reading and writing a large session
// document (8 tracks of 25 blocks with 12 words each, the text of a long
// edit), and the effects on a three-minute stereo mix at 44.1 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/effects.h"
#include "session/model.h"

namespace {

// The inputs are built in memory from fixed formulas, so runs measure the same data. One session
// builder feeds both JSON benchmarks and supplies the effect lists, while a synthetic stereo
// buffer supplies the audio that the two effect benchmarks process. Building the inputs stays
// outside the timed work.
constexpr int kTracks = 8;
constexpr int kBlocks = 25;
constexpr int kWords = 12;
constexpr std::uint32_t kRate = 44100;
// 180 × 44100 gives 7,938,000 frames, about 64 MB for two float channels.
constexpr std::size_t kFrames = 180 * kRate;

session::LyricSession large_session() {
  session::LyricSession s;
  s.id = "01HZX0000000000000000000AB";
  s.title = "Long edit";
  s.duration_secs = 180.0;
  s.bpm = 124.0;
  s.metadata = session::SessionMetadata::create("desktop", std::nullopt);
  for (int t = 0; t < kTracks; ++t) {
    session::LyricTrack track;
    track.id = "track:01HZX00000000000000000T" + std::to_string(t);
    track.name = "Track " + std::to_string(t);
    track.gain = 0.8f;
    track.pan = -0.3f + 0.1f * static_cast<float>(t);
    for (int b = 0; b < kBlocks; ++b) {
      session::LyricBlock block;
      // Numbers stay unique across tracks while kBlocks is at most 100: track 7, block 24 gives
      // 724.
      block.id = "block:01HZX00000000000000" + std::to_string(t * 100 + b);
      // Starts lie 7.1 s apart, so the 3.3 s blocks of a track never overlap. The last one, on
      // track 7, starts at 170.4 + 2.59 = 172.99 and ends at 176.29, inside the 180 s session.
      block.start_in_session_secs = 7.1 * b + 0.37 * t;
      block.duration_secs = 3.3;
      block.source = {1000 + b, 61.23 + b, 64.53 + b};
      for (int w = 0; w < kWords; ++w) {
        // The twelfth word runs from 2.97 to 3.18 s, still within the block. Words 0, 4 and 8 are
        // "love", the other nine "tonight"; the word effects below name these same texts.
        block.words.push_back({w % 4 == 0 ? "love" : "tonight", 0.27 * w, 0.27 * w + 0.21});
      }
      track.blocks.push_back(std::move(block));
    }
    track.effects.push_back({"echo_shared_word", {{"word", std::string("love")}}});
    track.effects.push_back({"pan_word", {{"word", std::string("tonight")}, {"from", -1.0}, {"to", 1.0}}});
    track.effects.push_back({"transpose_every_nth_word", {{"n", 3.0}, {"semitones", 5.0}}});
    s.tracks.push_back(std::move(track));
  }
  s.master_effects.push_back({"tape_warp", {{"intensity", 0.3}}});
  return s;
}

void BM_SessionToJson(benchmark::State& state) {
  const auto s = large_session();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = s.to_json();
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SessionToJson)->Unit(benchmark::kMillisecond);

void BM_SessionFromJson(benchmark::State& state) {
  const std::string text = large_session().to_json().value();
  for (auto _ : state) {
    auto s = session::LyricSession::from_json(text);
    // Stops the run on a parse error, so a quick failure is not timed as a parse.
    if (!s) throw std::runtime_error(s.error().text());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SessionFromJson)->Unit(benchmark::kMillisecond);

session::effects::Buffer three_minutes() {
  session::effects::Buffer buffer(2, std::vector<float>(kFrames));
  for (std::size_t i = 0; i < kFrames; ++i) {
    // The wrap keeps the sine's argument below 5,000, where floats are about 0.0005 apart;
    // unwrapped it would near 397,000, with steps of about 0.03.
    buffer[0][i] = 0.5f * std::sin(0.05f * static_cast<float>(i % 100000));
    buffer[1][i] = 0.5f * std::cos(0.03f * static_cast<float>(i % 100000));
  }
  return buffer;
}

// Times `apply` on a fresh copy of the mix in each iteration.
template <class Apply>
void time_on_mix(benchmark::State& state, Apply apply) {
  const auto original = three_minutes();
  for (auto _ : state) {
    state.PauseTiming();
    // Effects work on the buffer in place, so reusing it would stack each pass on the last.
    auto buffer = original;
    state.ResumeTiming();
    apply(buffer);
    benchmark::DoNotOptimize(buffer);
  }
}

// One track's three word effects over its 25 blocks.
void BM_TrackEffects(benchmark::State& state) {
  const auto s = large_session();
  time_on_mix(state, [&](auto& buffer) { session::effects::apply_track_effects(s.tracks[0], buffer, kRate); });
}
BENCHMARK(BM_TrackEffects)->Unit(benchmark::kMillisecond);

void BM_TapeWarp(benchmark::State& state) {
  const auto s = large_session();
  time_on_mix(state, [&](auto& buffer) { session::effects::apply_master_effects(s.master_effects, buffer, kRate); });
}
BENCHMARK(BM_TapeWarp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
