// Sample buffers for the renderers: the one stereo form every stage of the
// render takes and returns, and large buffers.  Fresh memory is faulted in a
// 4 KiB page at a time on first touch, which can cost more than the
// arithmetic done on it; buffers of whole songs and fades ask for huge
// pages instead (platform/huge_pages).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/huge_pages.h"

namespace engine::mixing {

// Both channels of one signal at the render's rate: a stem of a song, a
// stretched song or part of one, a rendered fade.  The two are as long as
// each other wherever a stage hands one on.
struct StereoBuffer {
  std::vector<float> left;
  std::vector<float> right;
};

// n zeros, the pages advised huge before they are first written, the
// capacity rounded up to whole huge pages.
template <typename T = float>
std::vector<T> sample_buffer(std::size_t n) {
  std::vector<T> v;
  v.reserve(platform::huge_page_capacity(n, sizeof(T)));
  platform::advise_huge_pages(v);
  v.resize(n);
  return v;
}

// An empty vector with room for n samples, advised the same way, for
// output built by appending.
template <typename T = float>
std::vector<T> reserved_buffer(std::size_t n) {
  std::vector<T> v;
  v.reserve(platform::huge_page_capacity(n, sizeof(T)));
  platform::advise_huge_pages(v);
  return v;
}

}  // namespace engine::mixing
