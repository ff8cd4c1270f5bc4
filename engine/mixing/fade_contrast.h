// The contrast a fade leaves between two bars of a recorded mix, one a
// given offset before the fade's middle and one as far after it.  While both
// bars lie inside the fade the mix holds both songs in them, in mirrored
// shares; once they lie outside it each holds one song alone, and the
// contrast stops growing.  Where it stops tells the fade's length: the
// offset of that knee is half the fade.  A band of the mix holding the
// outgoing song at power 1 and the incoming one at power `share` has bar
// powers out + share·in (the squared gains averaged over the bar), and its
// contrast is (√before − √after) ÷ (√before + √after): in amplitude, so a
// linear fade's contrast grows in a straight line up to its knee and an
// equal-power fade's steepens into it.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <span>
#include <vector>

namespace engine::dj_profile_learn {

// The fades whose contrasts are fitted: the renderer's curves.
enum class FadeCurve { Linear, EqualPower, SCurve };

// The outgoing and the incoming song's squared gains averaged over one bar.
struct BarPowers {
  double out = 0.0;
  double in = 0.0;
};

// The bar that ends `offset` seconds before the fade's middle and the bar
// that starts as far after it, for each of the offsets (seconds, ≥ 0).
struct BarsAround {
  std::vector<BarPowers> before, after;
};

// The songs' squared gains in those bars (bar_secs long, averaged over 24
// points each) for a fade of `curve` over fade_secs centred on the middle;
// fade_secs ≤ 0 is a cut at the middle.  Before the fade the outgoing song
// plays alone at gain 1, after it the incoming one.  Pure.
BarsAround bar_powers(FadeCurve curve, double fade_secs, std::span<const double> offsets, double bar_secs);

// (√before − √after) ÷ (√before + √after) of two powers (≥ 0): in −1 … 1,
// 0 for two silent bars.  Pure.
double amplitude_contrast(double power_before, double power_after);

// The contrast between the bars of a band whose incoming song has `share`
// of the outgoing one's power (amplitude_contrast of their powers).  Pure.
double contrast(const BarPowers& before, const BarPowers& after, double share);

// The share of the incoming song's power at which two bars holding one
// song each reach `plateau` (0 < plateau ≤ 1): ((1 − plateau) ÷ (1 +
// plateau))².  Pure.
double share_at_plateau(double plateau);

}  // namespace engine::dj_profile_learn
