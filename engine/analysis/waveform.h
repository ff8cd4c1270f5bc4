// Waveform overview: a signal cut into a fixed number of buckets, each
// reduced to its minimum, maximum and root-mean-square value, for drawing.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::waveform {

struct WaveformPoint {
  double time_secs = 0.0;  // bucket start sample ÷ sample rate
  float min = 0.0f;        // smallest sample of the bucket (signed)
  float max = 0.0f;        // largest sample of the bucket (signed)
  float rms = 0.0f;        // √(Σ x² ÷ bucket length), the sum taken in f64
};

struct WaveformOverview {
  std::vector<WaveformPoint> points;  // at most the number requested, in time order
  double duration_secs = 0.0;         // sample count ÷ sample_rate
  double points_per_second = 0.0;     // points requested ÷ duration; 0.0 for no samples or no points
  std::uint32_t sample_rate = 0;      // Hz, the input's rate
};

// The overview of samples at sample_rate (Hz) in `points` buckets: with the
// bucket length step = L ÷ n in f64 (L the sample count, n = points), bucket
// i covers samples ⌊step·i⌋ … min(L, ⌊step·(i + 1)⌋) − 1.
// A bucket that covers no sample (more points than samples) is all 0.0.
// No points when there are no samples or points is 0.  A zero sample rate
// (no decoder gives one) yields duration and times of 0.0.  Never fails.
WaveformOverview generate_overview(std::span<const float> samples, std::uint32_t sample_rate, std::size_t points);

// The points of generate_overview for a bucket length of step samples
// (sample count ÷ points); stops early at a bucket that would start at or
// past the end.
std::vector<WaveformPoint> build_points(std::span<const float> samples, std::uint32_t sample_rate, std::size_t points,
                                        double step);

}  // namespace engine::waveform
