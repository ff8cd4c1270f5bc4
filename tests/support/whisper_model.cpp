/*
 * Writes a very small speech model in the ggml file format that whisper.cpp loads, with random
 * weights or with weights that make the decoder favour " hello". The file is one sequential
 * stream: header, mel filters, vocabulary, encoder tensors, decoder tensors. Sizes are written
 * ahead of the data they describe, so a wrong count shifts everything after it. Writer holds the
 * output stream and a generator with a fixed seed, so the random model is the same on each run
 * with the same standard library.
 */
#include "tests/support/whisper_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace testsupport {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml"
constexpr std::int32_t kVocab = 51864;        // English-only
constexpr std::int32_t kAudioCtx = 1500;
// The width is split evenly among the heads, so it must be a multiple of kHeads: 12 / 6 leaves 2
// values per head.
constexpr std::int32_t kState = 12;
constexpr std::int32_t kHeads = 6;
constexpr std::int32_t kLayers = 4;  // loads as "tiny"
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMels = 80;
constexpr std::int32_t kMelFft = 201;
constexpr std::int32_t kFtypeF16 = 1;
constexpr std::int32_t kTypeF32 = 0;
constexpr std::int32_t kTypeF16 = 1;
// The decoder's logit of " hello" under steering; every other logit is 0.
constexpr float kSteeredLogit = 30.0f;

// Puts raw values into the file in the machine's own byte order. Write errors are not reported
// call by call; they stay in the stream until ok() is asked.
class Writer {
 public:
  Writer(const std::filesystem::path& path, ModelWeights weights)
      : out_(path, std::ios::binary), weights_(weights), rng_(20240611) {}

  bool ok() const { return static_cast<bool>(out_); }

  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

  float random_value(float scale) { return std::uniform_real_distribution<float>(-scale, scale)(rng_); }

  // One tensor: its dimensions (fastest first), name and values.  Values
  // are random, or zero under steering unless steer sets them.
  void tensor(const std::string& name, std::vector<std::int32_t> dims, bool f16,
              const std::vector<float>* steered = nullptr) {
    // The number of values follows from the dimensions alone, so a steered vector must hold at
    // least that many: {12, 51864} needs 622368.
    std::size_t count = 1;
    for (auto d : dims) count *= static_cast<std::size_t>(d);
    i32(static_cast<std::int32_t>(dims.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(f16 ? kTypeF16 : kTypeF32);
    for (auto d : dims) i32(d);
    bytes(name);
    for (std::size_t i = 0; i < count; ++i) {
      float v = 0.0f;
      if (weights_ == ModelWeights::Random) v = random_value(0.1f);
      if (steered != nullptr) v = (*steered)[i];
      if (f16) {
        // Half precision takes two bytes per value. The steered logit of 30 is exactly
        // representable, so it survives the conversion.
        const _Float16 h = static_cast<_Float16>(v);
        out_.write(reinterpret_cast<const char*>(&h), sizeof h);
      } else {
        out_.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
    }
  }

 private:
  std::ofstream out_;
  ModelWeights weights_;
  std::mt19937 rng_;
};

// The spelled-out vocabulary: printable ASCII (so that the initial prompt
// tokenises), the tokens the library's filters look up, and " hello".
std::vector<std::string> vocabulary() {
  std::vector<std::string> v;
  // The loop can end because '~' is 126, one below the largest value of a signed char. It yields
  // 95 one-character tokens.
  for (char c = ' '; c <= '~'; ++c) v.emplace_back(1, c);
  v.emplace_back(" -");
  v.emplace_back(" '");
  // Must stay last: the steering code finds this token's row as the vocabulary size minus one.
  v.emplace_back(" hello");
  return v;
}

void write_block(Writer& w, const std::string& prefix, bool cross) {
  const std::int32_t s = kState;
  // Shared by self-attention and cross-attention, which differ only in their name prefix. The key
  // projection has no bias, as in Whisper's own layers.
  auto attention = [&](const std::string& p) {
    w.tensor(p + "_ln.weight", {s}, false);
    w.tensor(p + "_ln.bias", {s}, false);
    w.tensor(p + ".query.weight", {s, s}, true);
    w.tensor(p + ".query.bias", {s}, false);
    w.tensor(p + ".key.weight", {s, s}, true);
    w.tensor(p + ".value.weight", {s, s}, true);
    w.tensor(p + ".value.bias", {s}, false);
    w.tensor(p + ".out.weight", {s, s}, true);
    w.tensor(p + ".out.bias", {s}, false);
  };
  w.tensor(prefix + "mlp_ln.weight", {s}, false);
  w.tensor(prefix + "mlp_ln.bias", {s}, false);
  // Dimensions run input first: 12 values widen to 48 here, and mlp.2 brings them back to 12.
  w.tensor(prefix + "mlp.0.weight", {s, 4 * s}, true);
  w.tensor(prefix + "mlp.0.bias", {4 * s}, false);
  w.tensor(prefix + "mlp.2.weight", {4 * s, s}, true);
  w.tensor(prefix + "mlp.2.bias", {s}, false);
  attention(prefix + "attn");
  // Only decoder blocks attend to the encoder's output, so encoder blocks pass false and leave
  // these tensors out.
  if (cross) attention(prefix + "cross_attn");
}

}  // namespace

void write_tiny_whisper_model(const std::filesystem::path& path, ModelWeights weights) {
  std::filesystem::create_directories(path.parent_path());
  Writer w(path, weights);
  ASSERT_TRUE(w.ok()) << path;

  w.i32(static_cast<std::int32_t>(kMagic));
  // The order is fixed by the format. Width, heads and layers appear twice, first for the audio
  // encoder and then for the text decoder, which have the same size here.
  for (std::int32_t v :
       {kVocab, kAudioCtx, kState, kHeads, kLayers, kTextCtx, kState, kHeads, kLayers, kMels, kFtypeF16}) {
    w.i32(v);
  }

  w.i32(kMels);
  w.i32(kMelFft);
  for (std::int32_t i = 0; i < kMels * kMelFft; ++i) {
    // The added 0.01 moves the random range from -0.01..0.01 to 0..0.02, so the filter weights are
    // not negative. There are 80 × 201 = 16080 of them.
    const float v = weights == ModelWeights::Random ? w.random_value(0.01f) + 0.01f : 0.0f;
    w.bytes(std::string(reinterpret_cast<const char*>(&v), sizeof v));
  }

  const std::vector<std::string> vocab = vocabulary();
  // Only 98 tokens are spelled out although the header announces 51864; the loader makes up names
  // for the rest.
  w.i32(static_cast<std::int32_t>(vocab.size()));
  for (const auto& token : vocab) {
    // Tokens are stored as a length and then the bytes, with no terminator.
    w.i32(static_cast<std::int32_t>(token.size()));
    w.bytes(token);
  }

  const std::int32_t s = kState;
  w.tensor("encoder.positional_embedding", {s, kAudioCtx}, false);
  // A kernel of 3 over 80 mel channels in and 12 channels out.
  w.tensor("encoder.conv1.weight", {3, kMels, s}, true);
  w.tensor("encoder.conv1.bias", {1, s}, false);
  w.tensor("encoder.conv2.weight", {3, s, s}, true);
  w.tensor("encoder.conv2.bias", {1, s}, false);
  w.tensor("encoder.ln_post.weight", {s}, false);
  w.tensor("encoder.ln_post.bias", {s}, false);
  for (int i = 0; i < kLayers; ++i) write_block(w, "encoder.blocks." + std::to_string(i) + ".", false);

  // Steering: the final layer norm outputs its bias, the first unit vector,
  // whatever came before, so every logit is the first component of a token's
  // embedding row, which is 0 but for " hello".
  const bool steer = weights == ModelWeights::SteeredHello;
  std::vector<float> embedding;
  std::vector<float> ln_weight(static_cast<std::size_t>(s), 0.0f);
  std::vector<float> ln_bias(static_cast<std::size_t>(s), 0.0f);
  if (steer) {
    embedding.assign(static_cast<std::size_t>(s) * kVocab, 0.0f);
    // Rows are 12 values long, one per token, so " hello" at index 97 starts at 97 × 12 = 1164.
    // Its logit of 30 against 0 elsewhere gives it nearly all the probability: e^30 is about
    // 10^13, against 51863 other tokens at 1 each.
    embedding[static_cast<std::size_t>(vocab.size() - 1) * s] = kSteeredLogit;
    ln_bias[0] = 1.0f;
  }
  w.tensor("decoder.positional_embedding", {s, kTextCtx}, false);
  // Without steering the pointers are null and these tensors get random values like the others.
  w.tensor("decoder.token_embedding.weight", {s, kVocab}, true, steer ? &embedding : nullptr);
  w.tensor("decoder.ln.weight", {s}, false, steer ? &ln_weight : nullptr);
  w.tensor("decoder.ln.bias", {s}, false, steer ? &ln_bias : nullptr);
  for (int i = 0; i < kLayers; ++i) write_block(w, "decoder.blocks." + std::to_string(i) + ".", true);
  // A stream error stays set once it occurs, so this one check also reports failures noticed
  // during the earlier writes.
  ASSERT_TRUE(w.ok()) << path;
}

}  // namespace testsupport
