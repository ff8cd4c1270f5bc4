/*
 * Computes complex and real Fourier transforms by giving each object one FFTW plan and two
 * buffers. A small struct per element type maps the same calls to FFTW's single or double
 * functions, so the class code is written once. Constructors check the length, then allocate and
 * plan under a shared lock; a copying call moves its input into the object's buffer, runs the plan
 * and copies the result out. The plan is bound to those buffers, so both must stay in place until
 * the destructor releases them.
 */
#include "platform/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cassert>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

// FFTW's planner keeps process-wide tables; every plan creation and
// destruction goes through this one lock.
std::mutex& planner_mutex() {
  // Built on first use, so a transform constructed during another file's static initialisation
  // still finds a working mutex.
  static std::mutex m;
  return m;
}

// An estimated plan also leaves the buffers untouched while planning, unlike FFTW's measuring
// modes.
constexpr unsigned kFlags = FFTW_ESTIMATE;

// Declared without a body, so an element type other than float or double fails to compile.
template <typename T>
struct Fftw;

template <>
struct Fftw<float> {
  using Complex = fftwf_complex;
  using Plan = fftwf_plan;
  static void* alloc(std::size_t bytes) { return fftwf_malloc(bytes); }
  static void release(void* p) { fftwf_free(p); }
  static Plan c2c(int n, void* in, void* out, int sign) {
    return fftwf_plan_dft_1d(n, static_cast<Complex*>(in), static_cast<Complex*>(out), sign, kFlags);
  }
  static Plan r2c(int n, float* in, void* out) {
    return fftwf_plan_dft_r2c_1d(n, in, static_cast<Complex*>(out), kFlags);
  }
  static Plan c2r(int n, void* in, float* out) {
    return fftwf_plan_dft_c2r_1d(n, static_cast<Complex*>(in), out, kFlags);
  }
  static void execute(void* p) { fftwf_execute(static_cast<Plan>(p)); }
  static void destroy(void* p) { fftwf_destroy_plan(static_cast<Plan>(p)); }
};

template <>
struct Fftw<double> {
  using Complex = fftw_complex;
  using Plan = fftw_plan;
  static void* alloc(std::size_t bytes) { return fftw_malloc(bytes); }
  static void release(void* p) { fftw_free(p); }
  static Plan c2c(int n, void* in, void* out, int sign) {
    return fftw_plan_dft_1d(n, static_cast<Complex*>(in), static_cast<Complex*>(out), sign, kFlags);
  }
  static Plan r2c(int n, double* in, void* out) {
    return fftw_plan_dft_r2c_1d(n, in, static_cast<Complex*>(out), kFlags);
  }
  static Plan c2r(int n, void* in, double* out) {
    return fftw_plan_dft_c2r_1d(n, static_cast<Complex*>(in), out, kFlags);
  }
  static void execute(void* p) { fftw_execute(static_cast<Plan>(p)); }
  static void destroy(void* p) { fftw_destroy_plan(static_cast<Plan>(p)); }
};

int checked_length(std::size_t n) {
  // FFTW's basic interface takes int lengths; 2^30 = 1,073,741,824 stays below the 32-bit limit of
  // 2,147,483,647, so the cast keeps the value.
  if (n == 0 || n > (std::size_t{1} << 30)) throw std::invalid_argument("FFT length out of range");
  return static_cast<int>(n);
}

}  // namespace

template <typename T>
ComplexFft<T>::ComplexFft(std::size_t n, FftDirection direction) : n_(n), in_(nullptr), out_(nullptr), plan_(nullptr) {
  using W = Fftw<T>;
  const int len = checked_length(n);
  std::lock_guard lock(planner_mutex());
  in_ = static_cast<std::complex<T>*>(W::alloc(sizeof(std::complex<T>) * n));
  out_ = static_cast<std::complex<T>*>(W::alloc(sizeof(std::complex<T>) * n));
  plan_ = W::c2c(len, in_, out_, direction == FftDirection::Forward ? FFTW_FORWARD : FFTW_BACKWARD);
  // A constructor that throws gets no destructor call, so whatever was obtained is released here,
  // still under the lock that destroying a plan needs.
  if (in_ == nullptr || out_ == nullptr || plan_ == nullptr) {
    if (plan_ != nullptr) W::destroy(plan_);
    W::release(in_);
    W::release(out_);
    throw std::runtime_error("FFT plan creation failed");
  }
}

template <typename T>
ComplexFft<T>::~ComplexFft() {
  using W = Fftw<T>;
  std::lock_guard lock(planner_mutex());
  W::destroy(plan_);
  W::release(in_);
  W::release(out_);
}

template <typename T>
void ComplexFft<T>::transform(std::span<const std::complex<T>> in, std::span<std::complex<T>> out) {
  assert(in.size() >= n_ && out.size() >= n_);
  // The whole input is copied before any output is written, which is what lets in and out share a
  // buffer.
  std::copy_n(in.begin(), n_, in_);
  Fftw<T>::execute(plan_);
  std::copy_n(out_, n_, out.begin());
}

template <typename T>
RealFft<T>::RealFft(std::size_t n, FftDirection direction)
    : n_(n), direction_(direction), real_(nullptr), bins_(nullptr), plan_(nullptr) {
  using W = Fftw<T>;
  const int len = checked_length(n);
  std::lock_guard lock(planner_mutex());
  real_ = static_cast<T*>(W::alloc(sizeof(T) * n));
  // The upper bins of a real signal's spectrum mirror the lower ones and are not stored: n = 8
  // needs 5 bins, n = 7 needs 4.
  bins_ = static_cast<std::complex<T>*>(W::alloc(sizeof(std::complex<T>) * (n / 2 + 1)));
  if (real_ != nullptr && bins_ != nullptr) {
    plan_ = direction == FftDirection::Forward ? static_cast<void*>(W::r2c(len, real_, bins_))
                                               : static_cast<void*>(W::c2r(len, bins_, real_));
  }
  if (plan_ == nullptr) {
    W::release(real_);
    W::release(bins_);
    throw std::runtime_error("FFT plan creation failed");
  }
}

template <typename T>
RealFft<T>::~RealFft() {
  using W = Fftw<T>;
  std::lock_guard lock(planner_mutex());
  W::destroy(plan_);
  W::release(real_);
  W::release(bins_);
}

template <typename T>
void RealFft<T>::forward(std::span<const T> in, std::span<std::complex<T>> out) {
  assert(direction_ == FftDirection::Forward && in.size() >= n_ && out.size() >= bins());
  std::copy_n(in.begin(), n_, real_);
  Fftw<T>::execute(plan_);
  std::copy_n(bins_, bins(), out.begin());
}

template <typename T>
void RealFft<T>::inverse(std::span<const std::complex<T>> in, std::span<T> out) {
  assert(direction_ == FftDirection::Inverse && in.size() >= bins() && out.size() >= n_);
  // The complex-to-real transform overwrites its input; it works on the
  // object's own copy.
  std::copy_n(in.begin(), bins(), bins_);
  Fftw<T>::execute(plan_);
  std::copy_n(real_, n_, out.begin());
}

template <typename T>
void RealFft<T>::execute() {
  Fftw<T>::execute(plan_);
}

// The member bodies live in this file alone; these instantiations satisfy the extern template
// declarations in the header.
template class ComplexFft<float>;
template class ComplexFft<double>;
template class RealFft<float>;
template class RealFft<double>;

}  // namespace platform
