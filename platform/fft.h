// Fast Fourier transforms over FFTW.
//
// A transform object owns one FFTW plan for one length and direction, with
// its own aligned buffers, and is reused for every frame of that length.
// Plans are made with FFTW_ESTIMATE, so results do not depend on timing and
// are the same from run to run.  Transforms are unscaled in both
// directions: forward then inverse multiplies by the length.
//
// Thread rules: constructing and destroying a transform takes a process-wide
// lock (the FFTW planner is not reentrant).  Executing is lock-free; separate
// transform objects may execute on separate threads at once, but one object
// serves one thread at a time (it transforms through its own buffers).
#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace platform {

enum class FftDirection { Forward, Inverse };

// Complex-to-complex transform of any length n >= 1, in float or double.
template <typename T>
class ComplexFft {
 public:
  // Throws std::invalid_argument for n == 0 or n > 2^30.
  ComplexFft(std::size_t n, FftDirection direction);
  ~ComplexFft();
  ComplexFft(const ComplexFft&) = delete;
  ComplexFft& operator=(const ComplexFft&) = delete;

  std::size_t size() const { return n_; }

  // Transforms the first n values of in into the first n of out.  in and out
  // may be the same buffer.
  void transform(std::span<const std::complex<T>> in, std::span<std::complex<T>> out);
  void transform(std::span<std::complex<T>> data) { transform(data, data); }

 private:
  std::size_t n_;
  std::complex<T>* in_;
  std::complex<T>* out_;
  void* plan_;
};

// Real-input forward transform (n reals to n/2 + 1 bins) or its inverse
// (n/2 + 1 bins to n reals), any length n >= 1, in float or double.  The bins
// equal bins 0 … n/2 of the complex transform of the same real input.
template <typename T>
class RealFft {
 public:
  // Throws std::invalid_argument for n == 0 or n > 2^30.
  RealFft(std::size_t n, FftDirection direction);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }

  // Forward objects only: in holds n reals, out receives n/2 + 1 bins.
  void forward(std::span<const T> in, std::span<std::complex<T>> out);
  // Inverse objects only: in holds n/2 + 1 bins, out receives n reals.
  void inverse(std::span<const std::complex<T>> in, std::span<T> out);

  // Copy-free use for hot loops: fill the input side (reals for a forward
  // object, bins for an inverse one), execute(), then read the other side.
  // execute() of a forward object leaves its reals as they were; execute()
  // of an inverse object overwrites its bins.
  std::span<T> reals() { return {real_, n_}; }
  std::span<std::complex<T>> spectrum() { return {bins_, bins()}; }
  void execute();

 private:
  std::size_t n_;
  FftDirection direction_;
  T* real_;
  std::complex<T>* bins_;
  void* plan_;
};

extern template class ComplexFft<float>;
extern template class ComplexFft<double>;
extern template class RealFft<float>;
extern template class RealFft<double>;

}  // namespace platform
