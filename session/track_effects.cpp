// Track effects: plain gain over a block's span, and three word-aware
// effects that act where a block's sung words sound in the session (a
// word's times count from the start of the block's cut, so its session
// span starts at the block's start plus the word's start).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "session/effect_params.h"
#include "session/effects.h"

namespace session::effects {
namespace {

// Where a word sounds in the track buffer: [first, end) with end ≤ frames.
struct Span {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - first; }
};

// The word's session span, or none when it is empty once limited to the
// buffer.
std::optional<Span> word_span(const Word& w, std::size_t block_start, std::size_t frames, std::uint32_t sr) {
  // A word past the buffer's end needs no test of its own: its end is capped at frames, which is
  // then no greater than first. A word at frames 24000 to 38400 of a block starting at 48000 spans
  // 72000 to 86400, and a buffer of 80000 frames cuts that to 72000 to 80000.
  const std::size_t first = add_saturating(frame_at(w.start, sr), block_start);
  const std::size_t end = std::min(frames, add_saturating(frame_at(w.end, sr), block_start));
  if (end <= first) return std::nullopt;
  return Span{first, end};
}

// Scales the mixed track buffer, not the block's own clip, so another block sounding within this
// span gets the gain too. The span follows duration_secs, whatever the length of the clip that was
// placed.
void block_gain(const Effect& effect, const LyricBlock& block, Buffer& buffer, std::size_t frames, std::uint32_t sr) {
  const float g = decibel_gain(number_param(effect.params, "db", 0.0));
  const std::size_t first = frame_at(block.start_in_session_secs, sr);
  const std::size_t end = std::min(frames, frame_at(block.start_in_session_secs + block.duration_secs, sr));
  for (auto& channel : buffer) {
    for (std::size_t i = first; i < end; ++i) channel[i] *= g;
  }
}

// Replaces the word's first two channels with their mono average, swept from one position to the
// other; further channels stay as they are.
void pan_word(const Effect& effect, const LyricBlock& block, Buffer& buffer, std::size_t frames, std::uint32_t sr) {
  const auto word = text_param(effect.params, "word");
  if (buffer.size() < 2 || !word) return;
  const float from = std::clamp(to_f32(number_param(effect.params, "from", -1.0)), -1.0f, 1.0f);
  const float to = std::clamp(to_f32(number_param(effect.params, "to", 1.0)), -1.0f, 1.0f);
  const std::string wanted = normalize_effect_word(*word);
  const std::size_t block_start = frame_at(block.start_in_session_secs, sr);
  auto& left = buffer[0];
  auto& right = buffer[1];
  for (const Word& w : block.words) {
    if (normalize_effect_word(w.text) != wanted) continue;
    const auto span = word_span(w, block_start, frames, sr);
    if (!span) continue;
    // At least 1, since word_span drops empty spans. The sweep stops one step short of its target:
    // -1 to 1 over 4 frames gives -1, -0.5, 0 and 0.5.
    const auto n = static_cast<float>(span->size());
    for (std::size_t i = 0; i < span->size(); ++i) {
      const float pos = std::clamp(from + (to - from) * (static_cast<float>(i) / n), -1.0f, 1.0f);
      // Maps -1 … 1 to a quarter circle, so the squares of the two gains add up to 1 and loudness
      // holds through the sweep. The centre gives each side about 0.707 of the mono signal.
      const float theta = (pos + 1.0f) * 0.25f * std::numbers::pi_v<float>;
      const std::size_t at = span->first + i;
      const float mono = (left[at] + right[at]) * 0.5f;
      left[at] = std::cos(theta) * mono;
      right[at] = std::sin(theta) * mono;
    }
  }
}

void transpose_every_nth_word(const Effect& effect, const LyricBlock& block, Buffer& buffer, std::size_t frames,
                              std::uint32_t sr) {
  // The floor of 1 keeps the modulo below from dividing by zero, and fmax also turns a NaN into 1.
  const std::size_t every = whole_count(std::fmax(number_param(effect.params, "n", 3.0), 1.0));
  const double semitones = number_param(effect.params, "semitones", 0.0);
  if (!has_number(effect.params, "semitones") || semitones == 0.0 || buffer.empty() || block.words.empty()) return;
  // Read speed through the word: 12 semitones give 2, -12 give 0.5.
  const float ratio = std::exp2(to_f32(semitones) / 12.0f);
  const std::size_t block_start = frame_at(block.start_in_session_secs, sr);
  // Counts from 1 over the whole word list, so n = 3 picks words 3, 6, 9. A picked word without a
  // span still uses up its number.
  for (std::size_t number = 1; number <= block.words.size(); ++number) {
    if (number % every != 0) continue;
    const auto span = word_span(block.words[number - 1], block_start, frames, sr);
    if (!span) continue;
    const std::size_t length = span->size();
    const auto length_f = static_cast<float>(length);
    for (auto& channel : buffer) {
      // Reads need a copy because a ratio below 1 looks back at samples this loop has already
      // overwritten.
      const std::vector<float> source(channel.begin() + static_cast<std::ptrdiff_t>(span->first),
                                      channel.begin() + static_cast<std::ptrdiff_t>(span->end));
      for (std::size_t k = 0; k < length; ++k) {
        const float x = ratio * static_cast<float>(k);
        const std::size_t j = whole_count(x);
        float& out = channel[span->first + k];
        // The word keeps its length, so shifting up runs out of source: at ratio 2 a 1000-frame
        // word is silent from frame 500. Shifting down plays only its beginning, slowed.
        if (x >= length_f || j >= length) {
          out = 0.0f;
          continue;
        }
        const float y0 = source[j];
        const float y1 = j + 1 < length ? source[j + 1] : y0;
        out = y0 + (x - static_cast<float>(j)) * (y1 - y0);
      }
    }
  }
}

// Adds up to taps repeats of each matching word, the k-th starting k delays after the word and
// scaled by feedback to the power k.
void echo_shared_word(const Effect& effect, const LyricBlock& block, Buffer& buffer, std::size_t frames,
                      std::uint32_t sr) {
  const auto word = text_param(effect.params, "word");
  if (!word) return;
  const float feedback = std::clamp(to_f32(number_param(effect.params, "feedback", 0.35)), 0.0f, 0.95f);
  const double delay_ms = std::fmax(number_param(effect.params, "delay_ms", 240.0), 1.0);
  const std::size_t delay = whole_count(delay_ms / 1000.0 * static_cast<double>(sr));
  const std::size_t taps = whole_count(std::clamp(number_param(effect.params, "taps", 4.0), 1.0, 12.0));
  const std::string wanted = normalize_effect_word(*word);
  const std::size_t block_start = frame_at(block.start_in_session_secs, sr);
  for (const Word& w : block.words) {
    if (normalize_effect_word(w.text) != wanted) continue;
    const std::size_t first = add_saturating(block_start, frame_at(w.start, sr));
    // Also keeps the copy below in range, as first must lie inside the channel.
    if (first >= frames) continue;
    const std::size_t end = std::min(frames, add_saturating(first, frame_at(w.end - w.start, sr)));
    // The word as it sounds before its own echoes are added.
    Buffer snapshot;
    snapshot.reserve(buffer.size());
    // With a delay shorter than the word, repeats land on the word itself, and reading the live
    // buffer would echo them again. A later matching word does copy any echoes already lying on
    // it.
    for (const auto& channel : buffer) {
      snapshot.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(first),
                            channel.begin() + static_cast<std::ptrdiff_t>(end));
    }
    float amp = feedback;
    for (std::size_t k = 1; k <= taps; ++k) {
      const std::size_t at = add_saturating(first, multiply_saturating(k, delay));
      if (at >= frames) break;
      const std::size_t count = std::min(end - first, frames - at);
      for (std::size_t c = 0; c < buffer.size(); ++c) {
        for (std::size_t s = 0; s < count; ++s) buffer[c][at + s] += amp * snapshot[c][s];
      }
      amp *= feedback;
      // Ends the run once repeats are inaudible: at feedback 0.35 the ninth would be about
      // 0.00008, so at most eight are added even when taps is 12.
      if (amp < 0.0001f) break;
    }
  }
}

// Runs once per block, so a skipped kind prints its line for each block the effect reaches.
void apply_to_block(const Effect& effect, const LyricBlock& block, Buffer& buffer, std::size_t frames, std::uint32_t sr,
                    std::ostream& diagnostics) {
  const std::string& kind = effect.type;
  if (kind == "gain") {
    block_gain(effect, block, buffer, frames, sr);
  } else if (kind == "pan_word") {
    pan_word(effect, block, buffer, frames, sr);
  } else if (kind == "transpose_every_nth_word") {
    transpose_every_nth_word(effect, block, buffer, frames, sr);
  } else if (kind == "echo_shared_word") {
    echo_shared_word(effect, block, buffer, frames, sr);
  } else if (kind == "tape_warp") {
    diagnostics << "[effects] tape_warp is master-only; skipping at block scope\n";
  } else {
    diagnostics << "[effects] unknown kind " << quote_text(kind) << ", skipping\n";
  }
}

}  // namespace

// Expects the blocks to be mixed into buffer already. Effects run in list order on that one
// buffer, so each hears the results of those before it.
void apply_track_effects(const LyricTrack& track, Buffer& buffer, std::uint32_t sample_rate,
                         std::ostream& diagnostics) {
  const std::size_t frames = buffer_frames(buffer);
  for (const Effect& effect : track.effects) {
    const auto scope = text_param(effect.params, "scope_block_id");
    for (const LyricBlock& block : track.blocks) {
      // Without a scope the effect runs on every block of the track; a scope matching no block
      // does nothing and prints nothing.
      if (scope && block.id != *scope) continue;
      apply_to_block(effect, block, buffer, frames, sample_rate, diagnostics);
    }
  }
}

}  // namespace session::effects
