// Statistics of the profile learner over runs of frames or blocks: a
// centred moving mean (how levels and band powers are averaged over about a
// bar) and a median (a song's own level or spectrum over a stretch, which a
// crash or a fill does not move).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace engine::dj_profile_learn {

// For each k, the mean of values[k − reach … k + reach] cut to the values
// at hand (so the ends average fewer); summed in 64-bit floats.  Pure.
std::vector<double> moving_mean(std::span<const double> values, std::size_t reach);

// The median of values (not empty): the upper one of an even count.  Pure.
double median_of(std::span<const double> values);

}  // namespace engine::dj_profile_learn
