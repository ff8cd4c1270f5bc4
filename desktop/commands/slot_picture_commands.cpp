// The slot picture and drum grid commands: get_slot_dna projects a slot's
// analysis into the data of the generated disc picture, on the command's
// task; transcribe_drums_for_slot finds its drum hits and lays them on its
// beat grid, on a blocking worker, from the song's separated drums when the
// stem cache holds them.  Both only read the slot.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/slot_picture_records.h"
#include "engine/analysis/decoder.h"
#include "engine/analysis/demucs.h"
#include "platform/json.h"

namespace desktop::commands {
namespace {

using platform::json::to_json;

constexpr const char* kDrumJoinPrefix = "drum transcribe join: ";
// The page asks for 16; a few more serve finer grids, and a bound keeps a
// page-given size from filling memory (every bar holds this many steps).
constexpr std::uint64_t kMaxStepsPerBar = 64;
// Fewer steps than this are not a grid a drum machine would show.
constexpr std::uint64_t kMinStepsPerBar = 4;

// The drums stem of the song at source from the stem cache, at rate Hz;
// none when the cache holds no drums for it or they cannot be decoded.  The
// separator is never started: a drum grid is not worth minutes of it.
std::optional<engine::AudioData> cached_drums(const std::optional<std::filesystem::path>& source, std::uint32_t rate) {
  if (!source) return std::nullopt;
  const auto stems = engine::demucs::cached_stem_paths(*source);
  std::error_code ec;
  if (!stems || !std::filesystem::exists(stems->drums, ec)) return std::nullopt;
  auto drums = engine::decoder::decode_file(stems->drums);
  if (!drums) return std::nullopt;
  if (drums->sample_rate != rate) return drums->resample(rate);
  return std::move(*drums);
}

Answer get_slot_dna(const CommandContext& ctx, std::string slot) {
  auto analysis = read_slot(ctx.state, slot, kInvalidSlotLong, kSongNotAnalyzed);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  return to_json(slot_dna(**analysis));
}

Answer transcribe_drums_for_slot(const CommandContext& ctx, std::string slot, std::uint64_t steps_per_bar) {
  if (steps_per_bar > kMaxStepsPerBar) {
    return std::unexpected(args_error(
        "stepsPerBar", "transcribe_drums_for_slot",
        "at most " + std::to_string(kMaxStepsPerBar) + " steps per bar, got " + std::to_string(steps_per_bar)));
  }
  auto analysis = read_slot(ctx.state, slot, kInvalidSlot, kSongNotAnalyzed);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  // The worker shares the decoded audio; the slot may be replaced meanwhile.
  engine::SharedAudio audio = (*analysis)->audio;
  auto hits = await_blocking(ctx, kDrumJoinPrefix, [audio, source = (*analysis)->source_path] {
    if (!audio) return std::vector<engine::drums::DrumHit>{};
    if (const auto drums = cached_drums(source, audio->sample_rate)) {
      return engine::drums::transcribe_drums(drums->mono, audio->sample_rate);
    }
    return engine::drums::transcribe_drums(audio->mono, audio->sample_rate);
  });
  if (!hits) return std::unexpected(std::move(hits.error()));

  std::vector<DrumHitInfo> hit_rows;
  hit_rows.reserve(hits->size());
  for (const auto& h : *hits) hit_rows.push_back(drum_hit_info(h));
  std::vector<DrumBarPatternInfo> bars;
  if (const auto& grid = (*analysis)->beat_grid) {
    const auto steps = static_cast<std::size_t>(std::max(steps_per_bar, kMinStepsPerBar));
    for (const auto& bar : engine::drums::to_step_grid(*hits, *grid, steps)) bars.push_back(drum_bar_info(bar));
  }
  return Json::array({to_json(hit_rows), to_json(bars)});
}

}  // namespace

void add_slot_picture_commands(std::vector<Command>& table) {
  table.push_back(command("get_slot_dna", get_slot_dna, Key<std::string>{"slot"}));
  table.push_back(command("transcribe_drums_for_slot", transcribe_drums_for_slot, Key<std::string>{"slot"},
                          Key<std::uint64_t>{"stepsPerBar"}));
}

}  // namespace desktop::commands
