/*
 * Checks the FFT wrappers against a direct evaluation of the Fourier sum, and the windowed
 * magnitude frame against values known in advance. Random signals with fixed seeds go through a
 * forward plan, are compared bin by bin with the slow reference, and come back through an inverse
 * plan scaled by the length. Further tests cover repeatability, use from several threads, an
 * untouched input buffer and the refusal of length zero.
 */
#include "platform/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "platform/spectral.h"

namespace {

// Sums every input for every output, so the cost grows with n squared. A sign of -1 gives the
// forward transform. Sums are kept in double and narrowed to T only at the end, so the reference
// adds little error of its own.
template <typename T>
std::vector<std::complex<T>> naive_dft(const std::vector<std::complex<T>>& x, int sign) {
  const std::size_t n = x.size();
  std::vector<std::complex<T>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> acc = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // Taking j * k modulo n keeps the angle within one turn, where sine and cosine lose less
      // precision: for n = 12, j = 5, k = 7, 35 becomes 11.
      const double a = sign * 2.0 * std::numbers::pi * static_cast<double>(j * k % n) / static_cast<double>(n);
      acc += std::complex<double>(x[j]) * std::complex<double>(std::cos(a), std::sin(a));
    }
    out[k] = std::complex<T>(acc);
  }
  return out;
}

template <typename T>
std::vector<std::complex<T>> random_signal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<T> d(-1, 1);
  std::vector<std::complex<T>> x(n);
  for (auto& v : x) v = {d(rng), d(rng)};
  return x;
}

// Lengths that are not powers of two exercise FFTW's mixed-radix and
// Bluestein-free prime paths.
TEST(Fft, ComplexForwardAndInverseMatchTheDefinitionForAnyLength) {
  for (std::size_t n : {1u, 2u, 7u, 12u, 100u, 2048u, 1031u}) {
    auto x = random_signal<float>(n, static_cast<unsigned>(n));
    platform::ComplexFft<float> fwd(n, platform::FftDirection::Forward);
    platform::ComplexFft<float> inv(n, platform::FftDirection::Inverse);
    std::vector<std::complex<float>> y(n);
    fwd.transform(x, y);
    const auto want = naive_dft(x, -1);
    for (std::size_t k = 0; k < n; ++k) {
      // The tolerance grows with the square root of n, as the size of a random signal's bins does;
      // for n = 2048 it is about 0.09.
      EXPECT_NEAR(y[k].real(), want[k].real(), 2e-3 * std::sqrt(n)) << "n=" << n << " k=" << k;
      EXPECT_NEAR(y[k].imag(), want[k].imag(), 2e-3 * std::sqrt(n)) << "n=" << n << " k=" << k;
    }
    // Unscaled: inverse of forward is n times the input.
    inv.transform(y);
    // The one-argument transform worked in place, so y now holds the restored signal instead of
    // the spectrum.
    for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(y[k].real(), x[k].real() * n, 1e-3 * n);
  }
}

TEST(Fft, DoublePrecisionPowerOfTwo) {
  const std::size_t n = 1024;
  auto x = random_signal<double>(n, 3);
  platform::ComplexFft<double> fwd(n, platform::FftDirection::Forward);
  std::vector<std::complex<double>> y(n);
  fwd.transform(x, y);
  const auto want = naive_dft(x, -1);
  for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(y[k] - want[k]), 0.0, 1e-9);
}

TEST(Fft, RealTransformEqualsComplexBinsAndInverts) {
  for (std::size_t n : {2048u, 1000u, 9u}) {
    auto c = random_signal<float>(n, 11);
    std::vector<float> real(n);
    for (std::size_t i = 0; i < n; ++i) {
      real[i] = c[i].real();
      // Clears the imaginary part so that the complex reference sees the same signal as the real
      // transform.
      c[i].imag(0);
    }
    platform::RealFft<float> fwd(n, platform::FftDirection::Forward);
    platform::RealFft<float> inv(n, platform::FftDirection::Inverse);
    std::vector<std::complex<float>> bins(fwd.bins());
    fwd.forward(real, bins);
    const auto want = naive_dft(c, -1);
    // The spectrum of a real signal repeats as conjugates in its upper half, so only the first
    // bins() entries of the full reference are compared.
    for (std::size_t k = 0; k < bins.size(); ++k) EXPECT_NEAR(std::abs(bins[k] - want[k]), 0.0, 2e-3 * std::sqrt(n));
    std::vector<float> back(n);
    inv.inverse(bins, back);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], real[i] * n, 1e-3 * n);
  }
}

TEST(Fft, AForwardRealTransformLeavesItsInputAsItWas) {
  // Callers refill only the part of the input that changes.
  for (std::size_t n : {4096u, 1000u, 9u}) {
    platform::RealFft<float> fwd(n, platform::FftDirection::Forward);
    const auto c = random_signal<float>(n, 13);
    std::vector<float> input(n);
    for (std::size_t i = 0; i < n; ++i) input[i] = c[i].real();
    // Fills the plan's own input buffer and runs execute() on it, instead of passing spans to
    // forward().
    std::copy(input.begin(), input.end(), fwd.reals().begin());
    fwd.execute();
    EXPECT_TRUE(std::equal(input.begin(), input.end(), fwd.reals().begin())) << n;
  }
}

TEST(Fft, SameInputGivesBitIdenticalOutputAcrossPlans) {
  auto x = random_signal<float>(2048, 5);
  std::vector<std::complex<float>> a(2048), b(2048);
  platform::ComplexFft<float>(2048, platform::FftDirection::Forward).transform(x, a);
  platform::ComplexFft<float>(2048, platform::FftDirection::Forward).transform(x, b);
  // Exact equality is intended: two separately made plans must round in the same way, not just
  // agree within a tolerance.
  EXPECT_EQ(a, b);
}

TEST(Fft, PlansCanBeMadeAndRunOnSeveralThreadsAtOnce) {
  auto x = random_signal<float>(4096, 9);
  std::vector<std::complex<float>> want(4096);
  platform::ComplexFft<float>(4096, platform::FftDirection::Forward).transform(x, want);
  std::vector<std::thread> threads;
  // Holds int because vector<bool> packs its elements into shared words, and threads writing
  // neighbouring ones would race. Here each thread writes only its own element.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      bool same = true;
      for (int rep = 0; rep < 20; ++rep) {
        // A new plan in each round makes planning overlap with planning and running on other
        // threads, 160 plans in all.
        platform::ComplexFft<float> f(4096, platform::FftDirection::Forward);
        std::vector<std::complex<float>> y(4096);
        f.transform(x, y);
        same = same && y == want;
      }
      ok[t] = same;
    });
  }
  for (auto& t : threads) t.join();
  for (int v : ok) EXPECT_TRUE(v);
}

TEST(Fft, RejectsZeroLength) {
  EXPECT_THROW(platform::ComplexFft<float>(0, platform::FftDirection::Forward), std::invalid_argument);
}

TEST(SpectralFrame, HannIsSymmetricWithZeroEnds) {
  const auto w = platform::hann_window(2048);
  EXPECT_EQ(w.front(), 0.0f);
  EXPECT_NEAR(w.back(), 0.0f, 1e-7);
  // Repeated calls must give exactly the same window.
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i], platform::hann_window(2048)[i]);
  // With 2048 points the symmetric window peaks at 1023.5, between two samples, so this one is
  // just below 1.
  EXPECT_NEAR(w[1023], 1.0f, 1e-5);
  EXPECT_FLOAT_EQ(w[1], w[2046]);
}

TEST(SpectralFrame, SineLandsInItsBinWithUnscaledMagnitude) {
  const std::size_t n = 2048;
  std::vector<float> frame(n);
  // Bin 64 exactly: frequency 64 cycles per frame.
  for (std::size_t i = 0; i < n; ++i) frame[i] = std::sin(2.0 * std::numbers::pi * 64.0 * i / n);
  platform::SpectralFrame sf(n);
  std::vector<float> mag(sf.bins());
  sf.magnitudes(frame, mag);
  std::size_t peak = 0;
  for (std::size_t k = 0; k < mag.size(); ++k)
    if (mag[k] > mag[peak]) peak = k;
  EXPECT_EQ(peak, 64u);
  // A unit sine under a Hann window of sum ~n/2 peaks at about n/4.
  EXPECT_NEAR(mag[64], n / 4.0, n * 0.01);
}

}  // namespace
