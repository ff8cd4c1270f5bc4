/*
 * Does the slow work behind song slots, set lists, profile crossfades and DJ profile learning, as
 * functions that take no lock and share no state with one another. For set lists there are two
 * paths. To propose transitions, the songs are analysed, measured and stripped of their samples,
 * and the options job then works from the measures. To render, the songs are analysed again with
 * their samples kept, brought to one rate, mixed and written to disk. Failures come back as
 * values, mostly texts that name the step that failed.
 */
#include "desktop/commands/jobs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "engine/mixing/finder.h"
#include "engine/mixing/section_cache.h"
#include "engine/mixing/wav_stereo.h"
#include "platform/file_stamp.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

// Takes the largest absolute sample over both channels: left {0.2, -0.7} and right {0.5} give 0.7,
// and an empty mix gives 0. A comparison with NaN is false, so a NaN leaves the running peak
// alone.
float peak_of(const engine::setlist::SetlistMix& mix) {
  float peak = 0.0f;
  for (const auto* channel : {&mix.left, &mix.right}) {
    for (float x : *channel) {
      if (std::fabs(x) > peak) peak = std::fabs(x);
    }
  }
  return peak;
}

// The files analysed in order, each analysis handed to keep as soon as it
// is made, and what keep made of them.  The first failure stops with
// "analyze {path}: {decoder error}"; the files after it are not read.
template <class Keep>
auto analyze_each(const std::vector<fs::path>& paths, Keep keep)
    -> std::expected<std::vector<std::invoke_result_t<Keep&, engine::SongAnalysis>>, std::string> {
  // The element type follows from what keep returns. keep also decides the memory cost: whatever
  // it leaves in its result stays loaded while the later files are analysed.
  std::vector<std::invoke_result_t<Keep&, engine::SongAnalysis>> kept;
  kept.reserve(paths.size());
  for (const fs::path& path : paths) {
    auto analysis = engine::analyze_song(path);
    if (!analysis) return std::unexpected("analyze " + path.string() + ": " + analysis.error().text());
    kept.push_back(keep(std::move(*analysis)));
  }
  return kept;
}

}  // namespace

std::expected<engine::SongAnalysis, engine::DecoderError> analyze_file_job(std::filesystem::path path) {
  return engine::analyze_song(path);
}

std::expected<SlotSong, engine::DecoderError> load_song_job(std::filesystem::path path) {
  // Stamped before the analysis, so a file changed while it is being read keeps the stamp of its
  // earlier state and can be told from the new one. This also has to come before path is moved
  // from.
  auto stamp = platform::file_stamp(path);
  auto analysis = analyze_file_job(std::move(path));
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  // Measured in a statement of its own because the next line moves the analysis away.
  auto measures = std::make_shared<const engine::SongMeasures>(engine::measure_song(*analysis));
  return SlotSong{std::make_shared<const engine::SongAnalysis>(std::move(*analysis)), std::move(measures), stamp};
}

std::expected<std::vector<MeasuredSong>, std::string> setlist_analyze_job(std::vector<fs::path> paths) {
  return analyze_each(paths, [](engine::SongAnalysis analysis) {
    MeasuredSong song{std::move(analysis), {}};
    // The measures are taken from the samples, so this must come before the audio is replaced
    // below.
    song.measures = engine::measure_song(song.analysis);
    // This refers into the object about to be replaced. Its rate and channel count are copied into
    // the new audio before the assignment lets go of the old one.
    const engine::AudioData& audio = *song.analysis.audio;
    song.analysis.audio =
        std::make_shared<const engine::AudioData>(engine::AudioData{{}, {}, {}, audio.sample_rate, audio.channels});
    return song;
  });
}

std::vector<SequenceTransitionInfo> setlist_options_job(std::optional<engine::dj_profile::DjStyleProfile> profile,
                                                        std::vector<MeasuredSong> measured,
                                                        std::vector<SetlistSong> songs, std::uint64_t max_options) {
  std::vector<SequenceTransitionInfo> pairs;
  const std::size_t n = static_cast<std::size_t>(std::max<std::uint64_t>(max_options, 1));
  // Written as i + 1 < size because size - 1 would wrap around for an empty list. Three songs give
  // the pairs (0, 1) and (1, 2). A pair without options is still added, so result i belongs to
  // songs i and i + 1.
  for (std::size_t i = 0; i + 1 < measured.size() && i + 1 < songs.size(); ++i) {
    SequenceTransitionInfo pair{songs[i].id, songs[i + 1].id, songs[i].title, songs[i + 1].title, {}};
    const MeasuredSong& a = measured[i];
    const MeasuredSong& b = measured[i + 1];
    // Both measures have to be passed: analyses from setlist_analyze_job hold no frames from which
    // the finder could measure them itself.
    for (const auto& option : engine::find_transition_options_with_profile(
             a.analysis, b.analysis, n, profile ? &*profile : nullptr, {&a.measures, &b.measures})) {
      pair.options.push_back(transition_option_info(option));
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::expected<SetlistRender, std::string> setlist_render_job(fs::path out_path, std::vector<fs::path> paths,
                                                             std::vector<SetlistTransitionPick> picks) {
  // Handing each analysis back whole keeps the samples of the entire set in memory, which the mix
  // needs.
  auto analyses = analyze_each(paths, [](engine::SongAnalysis analysis) { return analysis; });
  if (!analyses) return std::unexpected(std::move(analyses.error()));
  // Without songs the render answers its own text.
  const std::uint32_t rate = analyses->empty() ? 0 : analyses->front().audio->sample_rate;
  // With songs at 44100, 48000 and 44100, only the second is resampled. The audio is shared and
  // const, so a song gets a new object and the old one is not altered.
  for (auto& a : *analyses) {
    if (a.audio->sample_rate != rate) a.audio = std::make_shared<const engine::AudioData>(a.audio->resample(rate));
  }
  std::vector<engine::setlist::SetlistPick> engine_picks;
  engine_picks.reserve(picks.size());
  for (const auto& p : picks) engine_picks.push_back(to_setlist_pick(p));
  auto mix = engine::setlist::render_setlist_stereo(*analyses, engine_picks);
  if (!mix) return std::unexpected(std::move(mix.error()));
  // The analyses are done with; their audio goes before the file is written.
  analyses->clear();
  SetlistRender out;
  out.frames = mix->left.size();
  out.sample_rate = mix->sample_rate;
  // For example, 441000 frames at 44100 give 10.0 seconds; a rate of 0 gives 0.0 instead of a
  // division by zero.
  out.duration_secs = out.sample_rate > 0 ? static_cast<double>(out.frames) / out.sample_rate : 0.0;
  out.peak = peak_of(*mix);
  if (auto w = engine::crossfade::write_wav_stereo(out_path, mix->left, mix->right, mix->sample_rate); !w) {
    return std::unexpected("write_wav: " + w.error());
  }
  return out;
}

std::vector<engine::SongIndex> section_index_load_job() {
  const auto folder = engine::section_cache::default_cache_dir();
  if (!folder) return {};
  return engine::section_cache::read_all_indexes(*folder);
}

// The songs arrive by value and hold shared pointers, so their analyses stay alive through a long
// render even if a slot is given another song meanwhile.
engine::crossfade::CrossfadeResult profile_render_job(SlotSong a, SlotSong b, engine::crossfade::CrossfadeConfig config,
                                                      engine::dj_profile::DjStyleProfile profile) {
  return engine::find_transition_with_profile(*a.analysis, *b.analysis, config, profile,
                                              given_measures(a.measures, b.measures));
}

std::expected<engine::dj_profile_learn::LearnedProfileResult, engine::dj_profile_learn::LearnError> learn_profile_job(
    fs::path mix_path, std::vector<engine::dj_profile_learn::TransitionMarker> markers, std::string profile_id,
    std::string profile_name) {
  return engine::dj_profile_learn::learn_profile_from_mix(mix_path, markers, std::move(profile_id),
                                                          std::move(profile_name));
}

}  // namespace desktop::commands
