// The harmonic and percussive parts of a song for the time stretch, by
// median filtering of its spectrogram (D. Fitzgerald, "Harmonic/percussive
// separation using median filtering", DAFx 2010).  Frames of about 85 ms
// (a power of two of samples, 4096 at 44.1 and 48 kHz) every quarter frame,
// periodic Hann windows; on the magnitudes of the channels' mean, a median
// across 17 bins (about 185 Hz) of each frame gives what strikes, and a bin
// is held where at least 7 of the 17 frames around it (about 0.16 s of
// 0.4 s) stand above that.  (Fitzgerald compares a median across the
// frames: it sends a chord stab or a gated pad of a few tenths of a second
// to the percussive part, which keeps time and not pitch.)  A held bin
// goes to the harmonic part whole, in every channel alike (so the channels
// keep their phase relation): a soft mask would share bins between the
// parts, which the stretch lays with different phases, so their shares
// would add in power and lose up to 3 dB.  The harmonic frames are laid
// back by overlap-add; the percussive part is the input less the harmonic
// one, so the two always sum to the input.  What starts at an onset (a
// bin whose power rose by 1 dB over the frame a frame and a half before,
// with an onset between the two) is struck, however long it then rings:
// a note struck on the beat keeps its attack where the onset is laid.
// Every sample's split depends only on the input within about 0.5 s of it,
// so the split of part of a song is that of the whole song there.
//
// Thread rules: pure; runs on the caller's thread; makes its own FFT plans
// (construction takes the FFT planner lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::time_stretch {

// The two parts of input samples [from, to) of every channel: sample i of a
// part is input sample from + i.
struct SplitParts {
  std::size_t from = 0;
  std::vector<std::vector<float>> harmonic;
  std::vector<std::vector<float>> percussive;
};

// The split of samples [from, to) of the channels (at sample_rate Hz, each
// counted as long as the shortest, zeros before and after them); `to` is
// cut to that length; onsets are input samples of the attacks, in order
// (none: nothing counts as starting).  Harmonic plus percussive is the
// input, sample for sample up to the rounding of floats.
SplitParts split_harmonic_percussive(std::span<const std::span<const float>> channels, std::uint32_t sample_rate,
                                     std::size_t from, std::size_t to, std::span<const std::size_t> onsets = {});

// The harmonic part alone, as split_harmonic_percussive gives it, with
// percussive left empty: the percussive part is the input less it, which a
// caller that reads it a frame at a time takes there, without a buffer as
// long as the range.
SplitParts split_harmonic(std::span<const std::span<const float>> channels, std::uint32_t sample_rate, std::size_t from,
                          std::size_t to, std::span<const std::size_t> onsets = {});

}  // namespace engine::time_stretch
