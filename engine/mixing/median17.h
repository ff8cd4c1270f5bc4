// The median of 17 neighbouring values, slid along a row: the harmonic–
// percussive split takes it across the bins of every spectrogram frame.
// Two neighbouring windows share 16 values; with those sorted as far as
// their 8th and 9th smallest (s7 ≤ s8), the median of either window is its
// own 17th value clamped to [s7, s8].  Those two come from a fixed network
// of compare-exchanges (Batcher's odd–even merge sort of 16, cut to the
// comparators they depend on), run on several pairs of windows at once, so
// the work has no branches and the compiler lays it on vector registers.
//
// Thread rules: an object serves one thread at a time (it keeps its
// scratch rows); separate objects are independent.
#pragma once

#include <span>
#include <vector>

namespace engine::time_stretch {

class Median17 {
 public:
  // out[k] = the median of x[k − 8 … k + 8] for every k < x.size(), values
  // beyond x's ends counting as 0; out must be as long as x.  The value is
  // one of the window's own, exactly (no arithmetic is done on it).
  void across(std::span<const float> x, std::span<float> out);

 private:
  // x with 8 zeros before it and zeros after, split into its even and odd
  // samples, so that each row of the network is one contiguous load.
  std::vector<float> even_, odd_;
};

}  // namespace engine::time_stretch
