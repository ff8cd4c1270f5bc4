// A speech-like signal for the vocal gate's tests, made without a speech
// synthesiser: syllables of voiced sound (harmonics of a gliding pitch near
// 120 Hz, shaped by the first three formants of a vowel) with short gaps
// between them, as a talker's words come.  It has what the gate looks at in
// a voice (energy between 300 Hz and 3.4 kHz, starting and stopping with
// the words) and nothing a recogniser could read.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

// Adds speech into mono (samples at rate) from start to end (seconds): the
// first syllable starts at start, the last ends at end, each 120 to 220 ms
// long with 30 to 80 ms between them; level is each syllable's RMS
// (0.1 is -20 dBFS).  Deterministic for a seed.
void add_speech(std::vector<float>& mono, std::uint32_t rate, double start, double end, double level,
                std::uint32_t seed = 1);

// Adds white noise of the given RMS (a TPDF dither of 16-bit audio is about
// 1.8e-5) into mono.  Deterministic for the generator's state.
void add_noise(std::vector<float>& mono, double rms, std::mt19937& rng);

}  // namespace testsupport
