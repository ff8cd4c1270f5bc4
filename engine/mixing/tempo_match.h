// How B is played against A: the speed that brings B's beat onto A's, at
// the octave a DJ would choose.  Songs an octave apart (87 into 172 BPM,
// 140 into a half-time 70) are matched beat for beat at double or half
// time, not by halving or doubling B's speed; a ratio of 3 : 2 is not
// offered, since B's bars of four beats would then span 2⅔ of A's beats
// and could not be laid on A's bars.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

namespace engine {

// A stretch further from 1 than these is audible, so B is not stretched by
// more (tempo_match's in_reach).
inline constexpr double kSlowestMatch = 0.89;
inline constexpr double kFastestMatch = 1.12;

// B's speed and beat against A's.  A plain value.
struct TempoMatch {
  double speed_ratio = 1.0;         // B is played this many times as fast (1 when not in_reach)
  double b_beats_per_a_beat = 1.0;  // 2: B at double time (every second beat of B is one of A's);
                                    // 0.5: B at half time (each of B's beats spans two of A's)
  bool in_reach = true;             // whether an octave brings the ratio within kSlowestMatch … kFastestMatch
};

// Of bpm_a ÷ bpm_b, 2 × bpm_a ÷ bpm_b and bpm_a ÷ (2 × bpm_b), the one nearest
// 1 as a factor of speed (the smallest |log|; the plain ratio on a tie).
// When it lies within kSlowestMatch … kFastestMatch it is the speed ratio,
// with B's beats per beat of A of its octave (1, 2 or 0.5).  Otherwise B is
// not matched: speed 1, one beat of B per beat of A, in_reach false.  Tempos
// that are not positive and finite give the unmatched answer as well.
TempoMatch tempo_match(double bpm_a, double bpm_b);

}  // namespace engine
