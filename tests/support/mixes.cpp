#include "tests/support/mixes.h"

#include <cstddef>

namespace testsupport {

void crossfade_into(std::vector<float>& mix, std::span<const float> next, std::uint32_t sample_rate,
                    double fade_secs, double play_secs) {
  const auto fade = static_cast<std::size_t>(fade_secs * sample_rate);
  const auto play = static_cast<std::size_t>(play_secs * sample_rate);
  const std::size_t start = mix.size() - fade;
  for (std::size_t j = 0; j < fade; ++j) {
    const double x = static_cast<double>(j) / static_cast<double>(fade);
    mix[start + j] = static_cast<float>(mix[start + j] * (1.0 - x) * (1.0 - x) + next[j] * x * x);
  }
  mix.insert(mix.end(), next.begin() + static_cast<std::ptrdiff_t>(fade),
             next.begin() + static_cast<std::ptrdiff_t>(play));
}

}  // namespace testsupport
