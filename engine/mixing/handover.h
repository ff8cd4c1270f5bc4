// Where a recorded mix hands over from one song to the next, read from its
// spectrum.  The stretches at the two ends of a window around the handover
// (8 s each) are taken as the two songs' own.  Band powers (third-octave
// bands from 50 Hz, frames of at least 50 ms, hop half a frame) are averaged
// over about a bar (3.5 s); every frame is rebuilt as a non-negative blend
// of four bars of each song's own stretch (power adds for two songs mixed;
// each band weighted alike, so the kick's band counts no more than the
// hats'), and a song's weight, the sum of its bars', is its gain squared.
// The fade is the one (linear, equal-power, s-curve or squared gains, of
// length and centre searched) that, averaged over the same bar, best
// rebuilds the two weights; a short one is fitted again around the
// handover, averaged over only 1 s, to tell it from a cut, which a bar's
// averaging smears into a ramp.  A beat-matched fade that does not dip in level
// thus reads as well as one that does.  The reading holds only for songs
// that keep their sound through the window: it is refused where the ends'
// bars do not rebuild the mix around the marker or the weights follow no
// fade, and the bar contrast (bar_contrast.h) reads those mixes.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace engine::dj_profile_learn {

// The length in seconds of the fade around sample `marker` of window
// (mono, sample_rate Hz), whose first and last 8 s hold the outgoing and
// the incoming song alone: 0.5 to 45 s, or 0 for a cut (a fit under 2.5 s,
// which averaged over a bar cannot be told from one, or a fit under 6 s
// that, averaged over 1 s around the handover, fits under 1 s).  The fade is centred
// near the handover (the incoming song's weight passing the outgoing one's)
// nearest the marker.  No value when the spectrum cannot tell: a window
// shorter than 24 s, silence, the two ends' spectra too alike to part (one
// song), no handover within 6 s of the marker, the two songs together below 0.35
// of their own power at the handover (both faders down: a fade through
// silence or with deeply dipping gains, which the level tells better), or
// ends that do not hold what the songs play at the handover: the frames
// within 8 s of the marker rebuilt from the ends' bars leave a mean squared
// residual above 0.05 of their own square, or the weights lie further than
// 0.05 per frame (squared, both weights) from the fade that follows them
// best (songs that change inside the window; bar_contrast.h reads those).
// Pure.
std::optional<double> spectral_fade_secs(std::span<const float> window, std::uint32_t sample_rate, std::size_t marker);

}  // namespace engine::dj_profile_learn
