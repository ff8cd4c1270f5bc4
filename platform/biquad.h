// Second-order filter sections with the audio-EQ cookbook's coefficients,
// run in direct form I with 64-bit state from zero.
//
// Thread rules: plain values; a Biquad's state belongs to its one caller.
#pragma once

#include <cmath>
#include <numbers>

namespace platform {

class Biquad {
 public:
  // Low-pass at hz for samples at rate Hz, of quality q (1/√2: Butterworth).
  static Biquad low_pass(double hz, double rate, double q) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = std::cos(w);
    return with(w, q, (1.0 - c) / 2.0, 1.0 - c);
  }
  // High-pass at hz, as low_pass.
  static Biquad high_pass(double hz, double rate, double q) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = std::cos(w);
    return with(w, q, (1.0 + c) / 2.0, -(1.0 + c));
  }
  // Band-pass at centre hz with a peak gain of 1 (0 dB), of quality q.
  static Biquad band_pass(double hz, double rate, double q) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    Biquad f = with(w, q, 0.0, 0.0);
    f.b0_ = alpha / (1.0 + alpha);
    f.b2_ = -alpha / (1.0 + alpha);
    return f;
  }

  // The next output for input x.
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  // b0 = b2 = edge / a0 and b1 = middle / a0, the poles of w and q.
  static Biquad with(double w, double q, double edge, double middle) {
    Biquad f;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    f.b0_ = edge / a0;
    f.b1_ = middle / a0;
    f.b2_ = edge / a0;
    f.a1_ = -2.0 * std::cos(w) / a0;
    f.a2_ = (1.0 - alpha) / a0;
    return f;
  }

  double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace platform
