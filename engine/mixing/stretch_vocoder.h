// The held part of a song played at another speed with its pitch kept: a
// phase vocoder with identity phase locking (J. Laroche and M. Dolson,
// "Improved phase vocoder time-scale modification of audio", IEEE Trans.
// Speech and Audio Processing 7(3), 1999).  Frames of about 85 ms (a power
// of two of samples, 4096 at 44.1 and 48 kHz), periodic Hann windows, laid
// every quarter frame into the output and taken every quarter frame × the
// ratio from the input.  In each frame the peaks of the channels' mean
// spectrum (bins above their two neighbours on each side) advance their
// phase by their measured frequency over the output hop; every other bin
// turns with the peak whose region (up to the lowest bin between two peaks)
// holds it, so a partial's bins keep their phase relation and the sound
// stays focused.  A peak below 200 Hz that starts (its power risen well
// over the frame before) keeps its input phase instead, so a drum's body
// starts where it did and is not smeared ahead of its attack (the phase
// reset at transients, here per low peak, so what is held goes on
// undisturbed, and a note that starts again and again keeps its pitch).  The phase turn is computed once, on the
// channels' mean, and applied to every channel, so the stereo image and the mono sum are kept.  A held note keeps its
// pitch at any ratio; attacks are smeared over a frame, which is why the stretch lays the percussive part apart.
//
// Thread rules: pure; runs on the caller's thread; makes its own FFT plans
// (construction takes the FFT planner lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::time_stretch {

// Input samples [from, to) that vocode reads for the same arguments.
struct InputRange {
  std::size_t from = 0;
  std::size_t to = 0;
};
InputRange vocoder_reach(std::size_t len, std::uint32_t sample_rate, double speed_ratio, std::size_t base,
                         std::size_t out_to);

// Adds output samples [from, to) of the channels (len input samples at
// sample_rate Hz; sample i of each span is input sample origin + i, and
// samples it does not hold count as 0) played speed_ratio times as fast to
// out (out[c][i] is output from + i, for every channel c).  The frames are
// those laid for output [base, to), base ≤ from: their phases are taken up
// at the frame that starts just before base, so the samples of the first
// three quarters of a frame after a base above 0 are not complete (a
// caller starts `from` past them); with base 0 every sample is.  onsets are
// the input samples of the song's attacks, in order: a peak below 200 Hz
// that rises by 1 dB in a frame that holds one (6 dB elsewhere) starts
// there and keeps its input phase.  sample_rate and speed_ratio must be
// positive.  The sum is kept a frame long and slid on, so the call holds
// no buffer the length of its output.
void vocode(std::span<const std::span<const float>> channels, std::size_t origin, std::size_t len,
            std::uint32_t sample_rate, double speed_ratio, std::size_t base, std::size_t from, std::size_t to,
            std::span<const std::size_t> onsets, std::span<const std::span<float>> out);

}  // namespace engine::time_stretch
