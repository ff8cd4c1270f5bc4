#include "tests/support/productions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <utility>

#include "tests/support/voices.h"

namespace testsupport {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A mono bus of the song's length.
using Bus = std::vector<float>;

// Adds sound × level into bus from sample `start` on.
void add_at(Bus& bus, std::size_t start, const Bus& sound, double level) {
  const auto g = static_cast<float>(level);
  for (std::size_t i = 0; i < sound.size() && start + i < bus.size(); ++i) bus[start + i] += g * sound[i];
}

std::size_t sample_at(double t, std::uint32_t rate) { return static_cast<std::size_t>(std::llround(t * rate)); }

// seconds of sound whose sample at x seconds is f(x).
template <typename F>
Bus render(double seconds, std::uint32_t rate, F&& f) {
  Bus out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(f(static_cast<double>(i) / rate));
  return out;
}

// The shape of each kick: click level and decay, the body's pitch sweep
// (from start_hz down to end_hz with time constant sweep), its rise and
// decay time constants, and the sound's length (all in seconds and Hz).
struct KickRecipe {
  double click;
  double click_decay;
  double start_hz;
  double end_hz;
  double sweep;
  double rise;
  double decay;
  double length;
};

KickRecipe recipe(KickShape shape) {
  switch (shape) {
    case KickShape::ClickAndBody:
      return {0.5, 0.0008, 170.0, 52.0, 0.015, 0.012, 0.15, 0.5};
    case KickShape::Punchy:
      return {0.6, 0.0006, 200.0, 58.0, 0.010, 0.0015, 0.08, 0.3};
    case KickShape::Boomy:
      return {0.15, 0.0010, 130.0, 44.0, 0.030, 0.030, 0.20, 0.6};
    case KickShape::Sine808:
      return {0.0, 0.0010, 105.0, 45.0, 0.030, 0.0003, 0.25, 0.7};
  }
  return {};
}

// A kick of the given shape, peak about 0.9: a click of bright noise and a
// falling sine body whose level is (1 − e^(−x/rise)) e^(−x/decay), so its
// low-band energy peaks about rise × ln(1 + decay / rise) after the attack.
Bus kick_sound(KickShape shape, std::uint32_t rate, std::mt19937& rng) {
  const KickRecipe k = recipe(shape);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  double phase = 0.0;
  double previous = 0.0;
  const double peak_x = k.rise * std::log(1.0 + k.decay / k.rise);
  const double norm = 1.0 / ((1.0 - std::exp(-peak_x / k.rise)) * std::exp(-peak_x / k.decay));
  return render(k.length, rate, [&](double x) {
    const double f = k.end_hz + (k.start_hz - k.end_hz) * std::exp(-x / k.sweep);
    const double body = norm * (1.0 - std::exp(-x / k.rise)) * std::exp(-x / k.decay) * std::sin(phase);
    phase += kTwoPi * f / rate;
    const double white = noise(rng);
    const double click = k.click * std::exp(-x / k.click_decay) * (white - previous);
    previous = white;
    // The sample ends with a 10 ms release, not a step.
    const double release = std::min(1.0, (k.length - x) / 0.01);
    return 0.9 * release * (0.8 * body + click);
  });
}

// A bass note: a sine at freq with two softer harmonics, a 4 ms attack and
// a 10 ms release, held for length seconds; peak about 0.7.
Bus bass_note(double freq, double length, std::uint32_t rate) {
  return render(length, rate, [&](double x) {
    const double env = std::min(1.0, x / 0.004) * std::min(1.0, (length - x) / 0.01);
    const double w = kTwoPi * freq * x;
    return 0.55 * env * (std::sin(w) + 0.35 * std::sin(2.0 * w) + 0.15 * std::sin(3.0 * w));
  });
}

// A pad chord of length seconds: each note two detuned saws of four
// partials, a 60 ms attack and release.
Bus pad_chord(const std::vector<int>& notes, double length, std::uint32_t rate) {
  return render(length, rate, [&](double x) {
    const double env = std::min(1.0, x / 0.06) * std::min(1.0, (length - x) / 0.06);
    double v = 0.0;
    for (int note : notes) {
      const double f = voices::midi_freq(note);
      for (double detune : {0.997, 1.003}) {
        for (int h = 1; h <= 4; ++h) v += std::sin(kTwoPi * f * detune * h * x) / h;
      }
    }
    return 0.035 * env * v;
  });
}

// A pluck: a bright note with a 1 ms attack decaying by e in 60 ms.
Bus pluck(int note, std::uint32_t rate) {
  const double f = voices::midi_freq(note);
  return render(0.2, rate, [&](double x) {
    const double env = std::min(1.0, x / 0.001) * std::exp(-x / 0.06);
    const double w = kTwoPi * f * x;
    return 0.25 * env * (std::sin(w) + 0.5 * std::sin(2.0 * w) + 0.25 * std::sin(3.0 * w));
  });
}

// A skank: a bright chord stab of 150 ms, each note a saw of six partials
// with a 2 ms attack decaying by e in 50 ms.
Bus skank_chord(const std::vector<int>& notes, std::uint32_t rate) {
  return render(0.15, rate, [&](double x) {
    const double env = std::min(1.0, x / 0.002) * std::exp(-x / 0.05) * std::min(1.0, (0.15 - x) / 0.01);
    double v = 0.0;
    for (int note : notes) {
      const double f = voices::midi_freq(note);
      for (int h = 1; h <= 6; ++h) v += std::sin(kTwoPi * f * h * x) / h;
    }
    return 0.08 * env * v;
  });
}

// A crash cymbal: bright noise ringing for about two seconds.
Bus crash(std::uint32_t rate, std::mt19937& rng) {
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  double previous = 0.0;
  return render(2.0, rate, [&](double x) {
    const double white = noise(rng);
    const double v = 0.18 * std::min(1.0, x / 0.002) * std::exp(-x / 0.6) * (white - previous);
    previous = white;
    return v;
  });
}

// A Schroeder reverb of four combs and two all-passes, a tail of about
// 1.5 s: the long smear of pads, plucks and claps across the beats.
Bus reverb(const Bus& send, std::uint32_t rate) {
  Bus out(send.size(), 0.0f);
  const double rt60 = 1.5;
  for (double delay_secs : {0.0297, 0.0371, 0.0411, 0.0437}) {
    const auto d = static_cast<std::size_t>(delay_secs * rate);
    const double g = std::pow(10.0, -3.0 * delay_secs / rt60);
    std::vector<float> line(send.size(), 0.0f);
    for (std::size_t i = 0; i < send.size(); ++i) {
      line[i] = send[i] + (i >= d ? static_cast<float>(g) * line[i - d] : 0.0f);
      out[i] += 0.25f * line[i];
    }
  }
  for (double delay_secs : {0.005, 0.0017}) {
    const auto d = static_cast<std::size_t>(delay_secs * rate);
    const float g = 0.7f;
    Bus y(out.size(), 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float delayed_x = i >= d ? out[i - d] : 0.0f;
      const float delayed_y = i >= d ? y[i - d] : 0.0f;
      y[i] = -g * out[i] + delayed_x + g * delayed_y;
    }
    out = std::move(y);
  }
  return out;
}

// The gain of a bus side-chained to the kicks: it ducks by depth within
// 3 ms of each kick and swells back over about 200 ms.
std::vector<float> ducking(const std::vector<double>& kicks, std::size_t n, std::uint32_t rate, double depth) {
  std::vector<float> gain(n, 1.0f);
  for (double t : kicks) {
    const std::size_t start = sample_at(t, rate);
    const auto len = static_cast<std::size_t>(0.6 * rate);
    for (std::size_t i = 0; i < len && start + i < n; ++i) {
      const double x = static_cast<double>(i) / rate;
      const double duck = depth * std::min(1.0, x / 0.003) * std::exp(-x / 0.09);
      gain[start + i] = std::min(gain[start + i], static_cast<float>(1.0 - duck));
    }
  }
  return gain;
}

struct Chord {
  int root;   // semitones above the tonic
  int third;  // 3 or 4
};

std::vector<Chord> chord_loop(bool minor) {
  if (minor) return {{0, 3}, {8, 4}, {3, 4}, {10, 4}};  // i–VI–III–VII
  return {{0, 4}, {7, 4}, {9, 3}, {5, 4}};              // I–V–vi–IV
}

}  // namespace

ProducedSong produce(const Production& p) {
  const std::uint32_t rate = p.sample_rate;
  const double period = 60.0 / p.bpm;
  const double bar = 4.0 * period;
  const double sixteenth = period / 4.0;
  const double end = p.first_downbeat + static_cast<double>(p.bars) * bar;
  const auto n = static_cast<std::size_t>((end + 1.0) * rate);
  std::mt19937 rng(p.seed);

  ProducedSong song;
  song.period = period;
  Bus drums(n, 0.0f), bass(n, 0.0f), pads(n, 0.0f), plucks(n, 0.0f), send(n, 0.0f);
  Stereo hats;  // the stereo voices of tests/support/voices.h
  hats.sample_rate = rate;
  hats.left.assign(n, 0.0f);
  hats.right.assign(n, 0.0f);

  const Bus kick = kick_sound(p.kick, rate, rng);
  const Bus cymbal = crash(rate, rng);
  const std::vector<Chord> loop = chord_loop(p.minor);
  const int tonic_note = 57 + p.tonic - (p.tonic > 6 ? 12 : 0);  // A3 for A
  std::map<std::pair<int, int>, Bus> bass_notes;
  std::map<std::size_t, Bus> chords;
  std::map<int, Bus> pluck_notes;
  std::map<std::size_t, Bus> skanks;
  std::vector<double> offbeat_kicks;  // s: the kicks off the beat, ducked under but not beats

  // Whether the kick plays on beat `beat` (0 … 3) of a bar.
  const auto kick_on = [&](int beat) {
    switch (p.drums) {
      case DrumPattern::Dance:
        return p.kick_on_every_beat || beat % 2 == 0;
      case DrumPattern::BoomBap:
        return beat == 0;
      case DrumPattern::OneDrop:
        return beat == 2;
    }
    return false;
  };

  const auto drums_in = [&](std::size_t b) {
    if (b < p.intro_bars) return false;
    return !(p.breakdown_bars > 0 && b >= p.breakdown_at && b < p.breakdown_at + p.breakdown_bars);
  };
  // A time late by the swing when it falls on an odd sixteenth.
  const auto swung = [&](double t, int sixteenth_index) {
    return sixteenth_index % 2 == 1 ? t + p.swing * sixteenth : t;
  };

  for (std::size_t b = 0; b < p.bars; ++b) {
    const double bar_start = p.first_downbeat + static_cast<double>(b) * bar;
    song.downbeats.push_back(bar_start);
    const std::size_t chord_index = (b / std::max<std::size_t>(1, p.bars_per_chord)) % loop.size();
    const Chord& chord = loop[chord_index];
    const bool drums_on = drums_in(b);

    if (p.pads && b % std::max<std::size_t>(1, p.bars_per_chord) == 0) {
      auto it = chords.find(chord_index);
      const double length = bar * static_cast<double>(std::max<std::size_t>(1, p.bars_per_chord));
      if (it == chords.end()) {
        const int root = tonic_note + chord.root;
        it =
            chords.emplace(chord_index, pad_chord({root, root + chord.third, root + 7, root + 12}, length, rate)).first;
      }
      // A pushed chord comes in an eighth early, tied over the bar line.
      const double push = p.pushed_chords && b > 0 ? period / 2.0 : 0.0;
      add_at(pads, sample_at(bar_start - push, rate), it->second, 1.0);
    }
    if (drums_on && p.crashes && (b - p.intro_bars) % 8 == 0) {
      add_at(drums, sample_at(bar_start, rate), cymbal, 1.0);
      add_at(send, sample_at(bar_start, rate), cymbal, 0.5);
    }
    for (int beat = 0; beat < 4; ++beat) {
      const double t = bar_start + beat * period;
      if (drums_on && kick_on(beat)) {
        const std::size_t start = sample_at(t, rate);
        song.kicks.push_back(static_cast<double>(start) / rate);
        add_at(drums, start, kick, p.kick_level);
      }
      if (drums_on && p.drums == DrumPattern::BoomBap && beat == 2) {
        const std::size_t start = sample_at(t + period / 2, rate);
        offbeat_kicks.push_back(static_cast<double>(start) / rate);
        add_at(drums, start, kick, p.kick_level);
      }
      if (drums_on && beat % 2 == 1) {
        if (p.claps) voices::clap(hats, t, rng, 0.9 * p.kick_level);
        if (p.drums == DrumPattern::BoomBap) {
          voices::snare(hats, t, rng, 1.8 * p.kick_level);
        } else if (p.drums == DrumPattern::Dance && !p.kick_on_every_beat) {
          voices::snare(hats, t, rng, 1.4 * p.kick_level);
        }
      }
      if (drums_on && p.drums == DrumPattern::OneDrop && beat == 2) voices::snare(hats, t, rng, 1.0 * p.kick_level);
      if (drums_on && p.skank && beat % 2 == 1) {
        auto it = skanks.find(chord_index);
        if (it == skanks.end()) {
          const int root = tonic_note + 12 + chord.root;
          it = skanks.emplace(chord_index, skank_chord({root, root + chord.third, root + 7}, rate)).first;
        }
        add_at(plucks, sample_at(t, rate), it->second, 1.0);
      }
      if (drums_on && p.offbeat_hats) {
        if (p.open_hats) {
          voices::open_hat(hats, t + period / 2, rng, 3.0 * p.kick_level);
        } else {
          voices::closed_hat(hats, t + period / 2, rng, 1.4 * p.kick_level);
        }
      }
      if (drums_on && p.sixteenth_hats) {
        for (int s : {1, 3}) voices::closed_hat(hats, swung(t + s * sixteenth, s), rng, 0.8 * p.kick_level);
      }
      if (!drums_on && p.intro == Intro::Hats && b < p.intro_bars && p.offbeat_hats) {
        voices::closed_hat(hats, t + period / 2, rng, 1.4 * p.kick_level);
      }
      if (drums_on) {
        const int note = 33 + p.tonic + chord.root - (p.tonic + chord.root >= 12 ? 12 : 0);
        const auto add_bass = [&](double when, double length) {
          const auto key = std::make_pair(note, static_cast<int>(std::lround(length * 1000)));
          auto it = bass_notes.find(key);
          if (it == bass_notes.end()) {
            it = bass_notes.emplace(key, bass_note(voices::midi_freq(note), length, rate)).first;
          }
          add_at(bass, sample_at(when, rate), it->second, p.bass_level);
        };
        switch (p.bass) {
          case BassLine::None:
            break;
          case BassLine::Roots:
            add_bass(t, period * 0.9);
            break;
          case BassLine::OffBeat:
            add_bass(t + period / 2, period * 0.42);
            break;
          case BassLine::Rolling:
            for (int s : {1, 2, 3}) add_bass(swung(t + s * sixteenth, s), sixteenth * 0.85);
            break;
        }
      }
      if (p.plucks) {
        for (int s = 0; s < 4; ++s) {
          const int step = beat * 4 + s;
          const std::array<int, 4> arp = {0, chord.third, 7, 12};
          const int note = tonic_note + 12 + chord.root + arp[static_cast<std::size_t>(step % 4)];
          auto it = pluck_notes.find(note);
          if (it == pluck_notes.end()) it = pluck_notes.emplace(note, pluck(note, rate)).first;
          const std::size_t at = sample_at(swung(t + s * sixteenth, s), rate);
          add_at(plucks, at, it->second, 1.0);
          add_at(send, at, it->second, 0.6);
        }
      }
    }
    // A riser swelling over the last two bars before the drums come in.
    const bool before_drums = !drums_on && b + 1 < p.bars && drums_in(b + 1) && p.intro == Intro::Riser;
    if (before_drums) {
      std::uniform_real_distribution<double> noise(-1.0, 1.0);
      const std::size_t from = sample_at(bar_start - bar, rate), to = sample_at(bar_start + bar, rate);
      for (std::size_t i = from; i < to && i < n; ++i) {
        const double x = static_cast<double>(i - from) / static_cast<double>(to - from);
        drums[i] += static_cast<float>(0.25 * x * x * noise(rng));
      }
    }
  }
  if (p.pickup) {
    for (int s = 0; s < 8; ++s) {
      const double t = p.first_downbeat - 2.0 * period + s * sixteenth;
      if (t >= 0.0) voices::snare(hats, t, rng, (0.5 + 0.1 * s) * p.kick_level);
    }
  }

  // Side-chain the pads, bass and plucks to the kicks, then the reverb.
  std::vector<double> struck = song.kicks;
  struck.insert(struck.end(), offbeat_kicks.begin(), offbeat_kicks.end());
  const std::vector<float> duck = ducking(struck, n, rate, p.sidechain_depth);
  const std::vector<float> duck_half = ducking(struck, n, rate, 0.5 * p.sidechain_depth);
  for (std::size_t i = 0; i < n; ++i) {
    pads[i] *= duck[i];
    bass[i] *= duck[i];
    plucks[i] *= duck_half[i];
    send[i] += 0.4f * pads[i];
  }
  const Bus wet = p.reverb > 0.0 ? reverb(send, rate) : Bus(n, 0.0f);

  song.audio.sample_rate = rate;
  song.audio.left.assign(n, 0.0f);
  song.audio.right.assign(n, 0.0f);
  const auto wet_level = static_cast<float>(p.reverb);
  for (std::size_t i = 0; i < n; ++i) {
    const float centre = drums[i] + bass[i];
    const float wide = pads[i] + plucks[i];
    song.audio.left[i] = p.gain * (centre + wide * 1.05f + hats.left[i] + wet_level * wet[i]);
    song.audio.right[i] = p.gain * (centre + wide * 0.95f + hats.right[i] + wet_level * wet[i]);
  }
  return song;
}

Production techno_groove(Production base) {
  base.kick = KickShape::Punchy;
  base.bass = BassLine::Rolling;
  base.pads = false;
  base.plucks = true;
  base.swing = 0.2;
  base.offbeat_hats = false;
  base.sixteenth_hats = true;
  base.claps = false;
  return base;
}

std::vector<Production> production_table() {
  std::vector<Production> t;
  const auto add = [&](Production p) { t.push_back(std::move(p)); };
  const auto bars_for = [](double bpm, double seconds) {
    return static_cast<std::size_t>(std::ceil(seconds * bpm / 240.0));
  };
  // Classic house: the off-beat bass louder in the low band than the kick.
  Production house{.name = "house_offbeat_bass", .bpm = 124.0, .first_downbeat = 0.31};
  house.bars = bars_for(house.bpm, 40.0);
  house.bass_level = 1.6;
  add(house);
  // Open hats on the off-beats, louder than the kick in the folded flux.
  Production open = house;
  open.name = "house_open_hats";
  open.bpm = 122.0;
  open.first_downbeat = 1.21;
  open.kick = KickShape::Punchy;
  open.open_hats = true;
  open.bass_level = 1.2;
  add(open);
  // Trance: a boomy kick, a rolling bass, plucks on every sixteenth, reverb.
  Production trance{.name = "trance_rolling", .bpm = 138.0, .sample_rate = 48000, .first_downbeat = 0.05};
  trance.bars = bars_for(trance.bpm, 40.0);
  trance.kick = KickShape::Boomy;
  trance.bass = BassLine::Rolling;
  trance.bass_level = 1.4;
  trance.plucks = true;
  trance.reverb = 0.5;
  add(trance);
  // Techno opening on eight bars of hats alone.
  Production techno{.name = "techno_hat_intro", .bpm = 130.0, .first_downbeat = 0.77};
  techno.bars = bars_for(techno.bpm, 44.0);
  techno.bass = BassLine::Rolling;
  techno.sixteenth_hats = true;
  techno.intro_bars = 8;
  techno.intro = Intro::Hats;
  add(techno);
  // Deep house with swing, an 808 kick and reverb, opening on pads.
  Production deep{.name = "deep_swing_808", .bpm = 120.0, .first_downbeat = 1.5};
  deep.bars = bars_for(deep.bpm, 42.0);
  deep.kick = KickShape::Sine808;
  deep.swing = 0.25;
  deep.plucks = true;
  deep.sixteenth_hats = true;
  deep.reverb = 0.6;
  deep.intro_bars = 4;
  add(deep);
  // Pop: kick on 1 and 3, snare on 2 and 4, a pickup fill before bar 1.
  Production pop{.name = "pop_pickup", .bpm = 100.0, .first_downbeat = 1.5, .minor = false};
  pop.bars = bars_for(pop.bpm, 42.0);
  pop.kick_on_every_beat = false;
  pop.bass = BassLine::Roots;
  pop.claps = false;
  pop.sidechain_depth = 0.0;
  pop.reverb = 0.3;
  pop.pickup = true;
  add(pop);
  // A slow groove at 85 BPM, chords every two bars.
  Production slow{.name = "slow_85", .bpm = 85.0, .first_downbeat = 2.2, .tonic = 2, .minor = false};
  slow.bars = bars_for(slow.bpm, 45.0);
  slow.kick_on_every_beat = false;
  slow.kick = KickShape::Boomy;
  slow.bass = BassLine::OffBeat;
  slow.bass_level = 1.3;
  slow.bars_per_chord = 2;
  slow.reverb = 0.4;
  slow.claps = false;
  add(slow);
  // Fast four-on-the-floor at 175 BPM with an off-beat bass.
  Production fast{.name = "fast_175", .bpm = 175.0, .sample_rate = 48000, .first_downbeat = 0.6};
  fast.bars = bars_for(fast.bpm, 40.0);
  fast.kick = KickShape::Punchy;
  fast.bass_level = 1.5;
  add(fast);
  // A riser into bar 5 and a breakdown of eight bars.
  Production riser{.name = "riser_breakdown", .bpm = 126.0, .first_downbeat = 0.9, .tonic = 5};
  riser.bars = bars_for(riser.bpm, 48.0);
  riser.intro_bars = 4;
  riser.intro = Intro::Riser;
  riser.breakdown_at = 12;
  riser.breakdown_bars = 8;
  riser.plucks = true;
  riser.reverb = 0.4;
  add(riser);

  // Variations of the above over tempo, first downbeat, rate and kick, so
  // each trait is met at several tempos and phases.
  const std::array<double, 8> tempos = {88.0, 96.0, 110.0, 118.0, 128.0, 140.0, 150.0, 170.0};
  const std::array<KickShape, 4> shapes = {KickShape::ClickAndBody, KickShape::Boomy, KickShape::Punchy,
                                           KickShape::Sine808};
  const std::array<BassLine, 3> basses = {BassLine::OffBeat, BassLine::Rolling, BassLine::Roots};
  for (std::size_t i = 0; i < 16; ++i) {
    Production v = t[i % 9];
    v.name = v.name + "_v" + std::to_string(i);
    v.bpm = tempos[i % tempos.size()];
    v.sample_rate = i % 3 == 0 ? 48000 : 44100;
    v.kick = shapes[i % shapes.size()];
    v.bass = basses[(i / 2) % basses.size()];
    v.kick_level = 0.7 + 0.1 * static_cast<double>(i % 4);
    v.seed = 100 + static_cast<std::uint32_t>(i);
    v.tonic = static_cast<int>((i * 5) % 12);
    v.minor = i % 2 == 0;
    v.bars = bars_for(v.bpm, 40.0 + static_cast<double>(v.intro_bars) * 240.0 / v.bpm);
    if (v.breakdown_bars > 0) v.bars += v.breakdown_bars;
    // The first downbeat anywhere in the first bar, past a pickup's beats.
    const double bar = 240.0 / v.bpm;
    const double least = v.pickup ? 2.0 * 60.0 / v.bpm : 0.0;
    v.first_downbeat = least + std::fmod(0.137 * static_cast<double>(i + 1) * bar, bar - least);
    add(v);
  }
  return t;
}

std::vector<Production> slow_songs() {
  const std::array<double, 5> tempos = {80.0, 85.0, 88.0, 91.0, 95.0};
  std::vector<Production> t;
  for (std::size_t i = 0; i < tempos.size(); ++i) {
    Production base;
    base.bpm = tempos[i];
    base.sample_rate = i % 2 == 0 ? 44100 : 48000;
    base.bars = static_cast<std::size_t>(std::ceil(40.0 * base.bpm / 240.0));
    base.tonic = static_cast<int>((i * 7) % 12);
    base.minor = i % 2 == 1;
    base.sidechain_depth = 0.0;
    base.claps = false;
    base.crashes = false;
    base.bass = BassLine::Roots;
    const double bar = 240.0 / base.bpm;
    // A kind of song at this tempo, its first downbeat `phase` bars in
    // (taken modulo the bar).
    const auto kind = [&](const std::string& name, std::uint32_t seed, double phase) {
      Production p = base;
      p.name = name + "_" + std::to_string(static_cast<int>(base.bpm));
      p.seed = seed + static_cast<std::uint32_t>(i);
      p.first_downbeat = std::fmod(phase * bar, bar);
      return p;
    };

    Production boom = kind("boom_bap", 200, 0.211 * static_cast<double>(i + 1));
    boom.drums = DrumPattern::BoomBap;
    boom.kick = KickShape::Boomy;
    boom.pads = false;
    boom.sixteenth_hats = true;
    boom.swing = 0.5;
    t.push_back(boom);

    Production reggae = kind("one_drop", 300, 0.173 * static_cast<double>(i + 2));
    reggae.drums = DrumPattern::OneDrop;
    reggae.kick = KickShape::Punchy;
    reggae.bass_level = 1.3;
    reggae.pads = false;
    reggae.skank = true;
    reggae.reverb = 0.3;
    t.push_back(reggae);

    Production ballad = kind("ballad", 400, 0.097 * static_cast<double>(i + 3));
    ballad.kick_on_every_beat = false;
    ballad.kick = KickShape::Boomy;
    ballad.kick_level = 0.45;
    ballad.offbeat_hats = false;
    ballad.reverb = 0.6;
    ballad.bars_per_chord = 2;
    ballad.pushed_chords = i % 2 == 1;
    t.push_back(ballad);
  }
  return t;
}

std::vector<Production> dense_songs(double seconds) {
  const auto bars_for = [&](double bpm) { return static_cast<std::size_t>(std::ceil(seconds * bpm / 240.0)); };
  Production house{.name = "dense house", .bpm = 124.0, .first_downbeat = 0.31};
  house.bars = bars_for(house.bpm);
  house.kick_level = 0.7;
  house.bass_level = 1.5;
  house.plucks = true;
  house.open_hats = true;
  house.reverb = 0.7;
  house.crashes = false;
  Production trance{.name = "dense trance at 48 kHz", .bpm = 138.0, .sample_rate = 48000, .first_downbeat = 0.05};
  trance.bars = bars_for(trance.bpm);
  trance.seed = 7;
  trance.kick = KickShape::Boomy;
  trance.bass_level = 1.3;
  trance.plucks = true;
  trance.swing = 0.2;
  trance.sixteenth_hats = true;
  trance.reverb = 0.6;
  return {house, trance};
}

}  // namespace testsupport
