// The chord pad synthesiser: a sustained chord rendered by additive
// synthesis into a stereo WAV file, as a backing layer for mixes.  Every
// chord note is a sum of a few sine harmonics of the timbre, detuned by
// −0.3 % on the left and +0.3 % on the right for width, under the timbre's
// attack–decay–sustain–release envelope.  44,100 Hz, 16-bit PCM stereo.
//
// Thread rules: pure apart from the file it writes; runs on the caller's
// thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine::synth {

inline constexpr unsigned kPadSampleRate = 44100;

// The frequency in Hz of a root note text: a letter A–G (either case), an
// optional "#" or "b", and a signed octave (4 when absent or unreadable),
// surrounding whitespace ignored.  A4 is 440 Hz, C alone is C4.  Errors:
// "empty note", "unknown note: X" naming the upper-cased first character.
std::expected<double, std::string> root_frequency(std::string_view note);

// The semitones above the root of a chord quality (matched lower-cased):
// "5"/"power", "7"/"dom7", "m"/"min"/"minor", "m7"/"min7", "maj7"/"major7",
// "dim"/"diminished", "sus2", "sus4"; any other text is the major triad.
std::vector<int> chord_intervals(std::string_view quality);

// Writes duration_secs (floor(duration × 44100) frames; none when it is not
// positive) of the chord to path.  timbre is "drone", "pluck", "piano" or
// "keys" (exact case); any other name is the soft pad.  Errors: those of
// root_frequency; "WavWriter create: " and the writer's error when the file
// cannot be made; "write: " or "finalize: " and the writer's error.  The
// file is written whole or not at all (platform::WavWriter): after an error
// an older file at path stays as it was.
std::expected<void, std::string> generate_pad_wav(std::string_view root, std::string_view quality,
                                                  std::string_view timbre, const std::filesystem::path& path,
                                                  float duration_secs);

}  // namespace engine::synth
