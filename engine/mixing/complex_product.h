// Complex products multiplied out by hand, for the time stretch's loops over
// bins: std::complex's operator* also checks every result for NaN (for C's
// rules on infinities), which costs more than the product itself and keeps
// such a loop off vector registers.  Finite inputs give the library's value.
#pragma once

#include <complex>

namespace engine::time_stretch {

// x × y.
inline std::complex<float> times(std::complex<float> x, std::complex<float> y) {
  const float a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
  return {a * c - b * d, a * d + b * c};
}

// x × conj(y).
inline std::complex<float> times_conjugate(std::complex<float> x, std::complex<float> y) {
  const float a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
  return {a * c + b * d, b * c - a * d};
}

}  // namespace engine::time_stretch
