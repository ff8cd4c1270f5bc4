// A short clip of one sung word, cut to be played on its own: it starts
// 50 ms before the asked time, both ends move to the nearest sign change
// within 2 ms, a raised-cosine fade of 3 ms opens it and one of 15 ms closes
// it, and a clip louder than 0.95 at its peak is scaled down to that peak.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine::word_clip {

// Seconds of lead-in before the asked start.
inline constexpr double kLeadSecs = 0.05;
// Half-width of the search for a sign change around each end, seconds.
inline constexpr double kSnapRadiusSecs = 0.002;
inline constexpr double kFadeInSecs = 0.003;
inline constexpr double kFadeOutSecs = 0.015;
inline constexpr float kPeakLimit = 0.95f;

// The clip of mono samples at sample_rate (Hz) from start_secs − kLeadSecs
// (not before 0) lasting duration_secs (negative counts as 0), cut short at
// the end of the audio; possibly empty.  Sample positions are the floor of
// seconds × rate.  An end moves to the sign change (between a sample and
// the next; 0.0 counts as plus and −0.0 as minus) nearest to it among the
// positions within the radius before it and, up to the last sample, after
// it; the lower position on a tie; it stays when there is none.  The end
// never falls before the start.  Fades multiply by (1 − cos(k / F × π)) / 2
// in single precision, k counted from each end.  Nothing when the lead-in
// start lies at or past the last sample's position.  Copies only the clip.
std::optional<std::vector<float>> cut_word_clip(std::span<const float> mono, std::uint32_t sample_rate,
                                                double start_secs, double duration_secs);

}  // namespace engine::word_clip
