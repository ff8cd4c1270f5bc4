#include "engine/mixing/median17.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace engine::time_stretch {
namespace {

// Windows reach this far to either side of their middle.
constexpr std::size_t kReach = 8;
// The shared values of a pair of windows.
constexpr std::size_t kShared = 2 * kReach;
// Pairs of windows taken through the network at once.
constexpr std::size_t kLanes = 8;

struct Comparator {
  unsigned char lo, hi;
};

// Batcher's odd–even merge sort of 16 values, without the comparators that
// neither the 8th nor the 9th smallest (rows 7 and 8) depends on.  Checked
// for every one of the 2^16 inputs of zeros and ones (which by the 0–1
// principle proves it for all inputs).
constexpr std::array<Comparator, 53> kNetwork = {{
    {0, 1},  {2, 3},  {4, 5},  {6, 7},   {8, 9},   {10, 11}, {12, 13}, {14, 15}, {0, 2},   {1, 3},   {4, 6},
    {5, 7},  {8, 10}, {9, 11}, {12, 14}, {13, 15}, {1, 2},   {5, 6},   {9, 10},  {13, 14}, {0, 4},   {1, 5},
    {2, 6},  {3, 7},  {8, 12}, {9, 13},  {10, 14}, {11, 15}, {2, 4},   {3, 5},   {10, 12}, {11, 13}, {1, 2},
    {3, 4},  {5, 6},  {9, 10}, {11, 12}, {13, 14}, {0, 8},   {1, 9},   {2, 10},  {3, 11},  {4, 12},  {5, 13},
    {6, 14}, {7, 15}, {4, 8},  {5, 9},   {6, 10},  {7, 11},  {6, 8},   {7, 9},   {7, 8},
}};

// Sorts lanes a[l] ≤ b[l]; a and b are distinct rows, which lets the
// compiler lay the loop on vector registers.
inline void exchange(float* __restrict a, float* __restrict b) {
  for (std::size_t l = 0; l < kLanes; ++l) {
    const float u = a[l], v = b[l];
    a[l] = std::min(u, v);
    b[l] = std::max(u, v);
  }
}

}  // namespace

void Median17::across(std::span<const float> x, std::span<float> out) {
  const std::size_t n = x.size();
  // Pair p holds the windows centred on 2p and 2p + 1.  With xp[i] =
  // x[i − kReach] (zeros elsewhere), they share xp[2p + 1 … 2p + 16], and
  // their own values are xp[2p] and xp[2p + 17].
  const std::size_t pairs = (n + 1) / 2;
  const std::size_t rows = (pairs + kLanes - 1) / kLanes * kLanes + kReach + 1;
  even_.assign(rows, 0.0f);
  odd_.assign(rows, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t padded = i + kReach;
    (padded % 2 == 0 ? even_ : odd_)[padded / 2] = x[i];
  }
  const float* even = even_.data();
  const float* odd = odd_.data();
  float s[kShared][kLanes];
  float lo[kLanes], hi[kLanes];
  for (std::size_t p0 = 0; p0 < pairs; p0 += kLanes) {
    // Shared value j of pair p is xp[2p + 1 + j]: odd for even j.
    for (std::size_t j = 0; j < kShared; ++j) {
      const float* row = j % 2 == 0 ? odd + p0 + j / 2 : even + p0 + (j + 1) / 2;
      for (std::size_t l = 0; l < kLanes; ++l) s[j][l] = row[l];
    }
    for (const Comparator c : kNetwork) exchange(s[c.lo], s[c.hi]);
    for (std::size_t l = 0; l < kLanes; ++l) {
      lo[l] = std::min(std::max(even[p0 + l], s[kReach - 1][l]), s[kReach][l]);
      hi[l] = std::min(std::max(odd[p0 + l + kReach], s[kReach - 1][l]), s[kReach][l]);
    }
    for (std::size_t l = 0; l < kLanes && 2 * (p0 + l) < n; ++l) {
      out[2 * (p0 + l)] = lo[l];
      if (2 * (p0 + l) + 1 < n) out[2 * (p0 + l) + 1] = hi[l];
    }
  }
}

}  // namespace engine::time_stretch
