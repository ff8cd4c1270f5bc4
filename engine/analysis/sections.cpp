// Sections from phrase cuts and bar-energy recurrence.  The song is cut at
// its phrase boundaries; a cut within kMergeBars bars of the one kept before
// it replaces that one only when stronger, and bar 0 always stays.  A span
// whose mean energy is at least kRecurLevel of the loudest span's recurs when
// another span of nearly the same length (kLengthSlack bars) opens with a
// bar-energy pattern of cosine similarity above kRecurSimilarity; the first
// span is the Intro, the last the Outro, recurring spans are Choruses, loud
// ones (kBridgeLevel) Bridges and the rest Verses.
#include "engine/analysis/sections.h"

#include <algorithm>
#include <optional>

namespace engine::beat_grid {
namespace {

constexpr std::size_t kMinBars = 8;
constexpr std::size_t kMergeBars = 3;
constexpr double kRecurLevel = 0.5;
constexpr std::size_t kLengthSlack = 1;
constexpr std::size_t kMinRecurBars = 2;
constexpr double kRecurSimilarity = 0.8;
constexpr double kBridgeLevel = 0.7;
constexpr double kEdgeConfidence = 0.7;  // Intro and Outro
constexpr double kBridgeConfidence = 0.6;
constexpr double kVerseConfidence = 0.5;
constexpr double kMinChorusConfidence = 0.5;
constexpr double kMaxChorusConfidence = 1.0;

struct Cut {
  std::size_t bar;
  double strength;
};

struct Span {
  std::size_t start;
  std::size_t end;
  double mean_energy;
};

// The strength of the first phrase boundary at `bar`, 0.0 when none is.
double phrase_strength_at(std::span<const PhraseBoundary> phrases, std::size_t bar) {
  for (const auto& p : phrases) {
    if (p.bar_index == bar) return p.strength;
  }
  return 0.0;
}

// The kept cuts: bar 0, the phrase boundaries inside the song with close
// ones merged, and the end bar n (always last, since every other cut lies
// below it).
std::vector<std::size_t> cut_bars(std::span<const PhraseBoundary> phrases, std::size_t n) {
  std::vector<Cut> cuts{{0, 1.0}};
  for (const auto& p : phrases) {
    if (p.bar_index > 0 && p.bar_index < n) cuts.push_back({p.bar_index, p.strength});
  }
  cuts.push_back({n, 1.0});
  std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.bar < b.bar; });
  cuts.erase(std::unique(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.bar == b.bar; }),
             cuts.end());

  std::vector<Cut> kept;
  for (const Cut& c : cuts) {
    if (kept.empty() || c.bar == n || c.bar > kept.back().bar + kMergeBars) {
      kept.push_back(c);
    } else if (kept.back().bar != 0 && c.strength > phrase_strength_at(phrases, kept.back().bar)) {
      kept.back() = c;
    }
  }
  std::vector<std::size_t> bars;
  bars.reserve(kept.size());
  for (const Cut& c : kept) bars.push_back(c.bar);
  return bars;
}

// Whether the opening bar energies of spans a and b have a cosine
// similarity above kRecurSimilarity, over the shorter length (at least
// kMinRecurBars, lengths at most kLengthSlack apart).
bool same_pattern(std::span<const double> e, const Span& a, const Span& b) {
  const std::size_t la = a.end - a.start;
  const std::size_t lb = b.end - b.start;
  if (std::max(la, lb) - std::min(la, lb) > kLengthSlack) return false;
  const std::size_t m = std::min(la, lb);
  if (m < kMinRecurBars) return false;
  const std::optional<double> s = bar_energy_similarity(e.subspan(a.start, m), e.subspan(b.start, m));
  return s && *s > kRecurSimilarity;
}

bool recurs(std::span<const double> e, std::span<const Span> spans, std::size_t i, double max_energy) {
  if (spans[i].mean_energy < kRecurLevel * max_energy) return false;
  for (std::size_t j = 0; j < spans.size(); ++j) {
    if (j != i && same_pattern(e, spans[i], spans[j])) return true;
  }
  return false;
}

}  // namespace

std::vector<Section> detect_sections(std::span<const float> mono, std::uint32_t sample_rate, const BeatGrid& grid,
                                     std::span<const PhraseBoundary> phrases) {
  const std::vector<double> e = per_bar_energy(mono, sample_rate, grid);
  const std::size_t n = e.size();
  std::vector<Section> sections;
  if (n < kMinBars || grid.downbeats.empty()) return sections;

  const std::vector<std::size_t> cuts = cut_bars(phrases, n);
  std::vector<Span> spans;
  double max_energy = 0.0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    double sum = 0.0;
    for (std::size_t b = cuts[i]; b < cuts[i + 1]; ++b) sum += e[b];
    const double mean = sum / static_cast<double>(cuts[i + 1] - cuts[i]);
    spans.push_back({cuts[i], cuts[i + 1], mean});
    max_energy = std::max(max_energy, mean);
  }

  const double duration = sample_rate > 0 ? static_cast<double>(mono.size()) / sample_rate : 0.0;
  const double song_end = std::max(duration, grid.beats.empty() ? 0.0 : grid.beats.back());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    Section section;
    section.bar_start = s.start;
    section.bar_end = s.end;
    section.time_start_secs = bar_time(grid, s.start);
    section.time_end_secs = i + 1 == spans.size() ? song_end : bar_time(grid, s.end);
    section.mean_energy = s.mean_energy;
    if (i == 0) {
      section.kind = SectionKind::Intro;
      section.confidence = kEdgeConfidence;
    } else if (i + 1 == spans.size()) {
      section.kind = SectionKind::Outro;
      section.confidence = kEdgeConfidence;
    } else if (recurs(e, spans, i, max_energy)) {
      section.kind = SectionKind::Chorus;
      section.confidence = std::clamp(s.mean_energy / max_energy, kMinChorusConfidence, kMaxChorusConfidence);
    } else if (s.mean_energy >= kBridgeLevel * max_energy) {
      section.kind = SectionKind::Bridge;
      section.confidence = kBridgeConfidence;
    } else {
      section.kind = SectionKind::Verse;
      section.confidence = kVerseConfidence;
    }
    sections.push_back(section);
  }
  return sections;
}

}  // namespace engine::beat_grid
