// corvane-probe transition A B OUT.wav [--profile ID]
//   [--curve linear|equal-power|s-curve] [--style NAME] [--fade SECS]:
// analyses both files, finds and renders the transition from A into B with
// the options the page's defaults give (8 s equal-power fade in the Smooth
// DJ style, beat snap, phrase anchor, 15 s lead-in and tail), writes it as
// a 32-bit float stereo WAV file and prints the chosen exit and entry, the
// fade and the ranked options as one JSON object.  NAME is a DJ style
// ("Smooth", "FilterSweep", …) or "Off" for the plain curve; ID a built-in
// or stored profile.  Wrong arguments return 2 (the dispatcher prints the
// usage); a failed decode, an unknown profile or a failed write exits 1
// with the message on standard error.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/analysis/candidates.h"
#include "engine/engine.h"
#include "engine/mixing/dj_profile_store.h"
#include "engine/mixing/finder.h"
#include "engine/mixing/wav_stereo.h"
#include "tools/probe_commands.h"

namespace probe {
namespace {

using engine::crossfade::CrossfadeConfig;
using nlohmann::ordered_json;

struct Options {
  std::optional<std::string> profile;
  CrossfadeConfig config;
};

// The page's defaults (the command layer's options without any set).
CrossfadeConfig default_config() {
  CrossfadeConfig c;
  c.max_lead_secs = 15.0;
  c.fade_secs = 8.0;
  c.beat_snap = true;
  c.phrase_anchor = true;
  c.stem_aware = false;
  c.curve = engine::crossfade::kCurveEqualPower;
  c.eq = engine::crossfade::EqMode::with(engine::djstyles::DjStyle::Smooth);
  return c;
}

std::optional<Options> parse(std::span<char* const> flags) {
  Options o{std::nullopt, default_config()};
  for (std::size_t i = 0; i < flags.size(); i += 2) {
    if (i + 1 >= flags.size()) return std::nullopt;
    const std::string flag = flags[i];
    const std::string value = flags[i + 1];
    if (flag == "--profile") {
      o.profile = value;
    } else if (flag == "--curve") {
      if (value == "linear") {
        o.config.curve = engine::crossfade::kCurveLinear;
      } else if (value == "equal-power") {
        o.config.curve = engine::crossfade::kCurveEqualPower;
      } else if (value == "s-curve") {
        o.config.curve = engine::crossfade::kCurveSCurve;
      } else {
        return std::nullopt;
      }
    } else if (flag == "--style") {
      if (value == "Off") {
        o.config.eq = engine::crossfade::EqMode::off();
      } else if (const auto style = engine::djstyles::style_from_text(value)) {
        o.config.eq = engine::crossfade::EqMode::with(*style);
      } else {
        return std::nullopt;
      }
    } else if (flag == "--fade") {
      char* end = nullptr;
      errno = 0;
      const double secs = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || errno != 0 || !std::isfinite(secs)) return std::nullopt;
      o.config.fade_secs = secs;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

ordered_json option_json(const engine::TransitionOption& o) {
  ordered_json j;
  j["rank"] = o.rank;
  j["exit_time"] = o.exit_time;
  j["entry_time"] = o.entry_time;
  j["total_score"] = o.scored.total;
  j["energy_score"] = o.scored.energy;
  j["frequency_score"] = o.scored.frequency;
  j["rhythm_score"] = o.scored.rhythm;
  j["beat_score"] = o.scored.beat_position;
  j["phrase_score"] = o.scored.phrase;
  j["bar_energy_score"] = o.scored.bar_energy;
  j["exit_zone_type"] = engine::candidates::to_text(o.scored.pair.zone_a.kind);
  j["entry_zone_type"] = engine::candidates::to_text(o.scored.pair.zone_b.kind);
  return j;
}

}  // namespace

int transition(std::span<char* const> args) {
  if (args.size() < 3) return 2;
  const auto options = parse(args.subspan(3));
  if (!options) return 2;

  std::optional<engine::dj_profile::DjStyleProfile> profile;
  if (options->profile) {
    const auto folder = engine::dj_profile_store::default_store_dir();
    if (folder) profile = engine::dj_profile_store::profile_by_id(*folder, *options->profile);
    if (!profile) {
      std::fprintf(stderr, "unknown profile: %s\n", options->profile->c_str());
      return 1;
    }
  }
  engine::SongAnalysis songs[2];
  for (int i = 0; i < 2; ++i) {
    auto analysis = engine::analyze_song(args[i]);
    if (!analysis) {
      std::fprintf(stderr, "%s: %s\n", args[i], analysis.error().text().c_str());
      return 1;
    }
    songs[i] = std::move(*analysis);
  }

  const auto result = profile ? engine::find_transition_with_profile(songs[0], songs[1], options->config, *profile)
                              : engine::find_transition(songs[0], songs[1], options->config);
  if (auto written = engine::crossfade::write_wav_stereo(args[2], result.left, result.right, result.sample_rate);
      !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  const double rate = result.sample_rate;
  ordered_json out;
  out["exit_time"] = result.exit_time;
  out["entry_time"] = result.entry_time;
  out["fade_start_secs"] = static_cast<double>(result.fade_start) / rate;
  out["fade_secs"] = static_cast<double>(result.fade_len) / rate;
  out["duration_secs"] = static_cast<double>(result.left.size()) / rate;
  out["sample_rate"] = result.sample_rate;
  out["profile"] = profile ? ordered_json(profile->id) : ordered_json(nullptr);
  out["options"] = ordered_json::array();
  for (const auto& o :
       engine::find_transition_options_with_profile(songs[0], songs[1], 3, profile ? &*profile : nullptr)) {
    out["options"].push_back(option_json(o));
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace probe
