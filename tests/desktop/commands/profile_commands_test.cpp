// The DJ profile commands over a profile store in a temporary data folder:
// listing and deleting, rendering by a stored id, and learning a profile
// from a generated recorded mix of three songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "engine/analysis/decoder.h"
#include "engine/mixing/dj_profile_learn.h"
#include "engine/mixing/dj_profile_store.h"
#include "engine/mixing/records_json.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/mixes.h"
#include "tests/support/productions.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using engine::dj_profile::DjStyleProfile;
using testsupport::ScopedEnv;

const std::vector<std::string> kBuiltIn = {"smooth_house",    "hiphop_cut",  "festival_big_room",
                                           "techno_hard_cut", "trap_slap",   "dnb_rush",
                                           "disco_loop",      "open_format", "neutral"};

class ProfileCommands : public ::testing::Test {
 protected:
  platform::ScopedTempDir home_;
  ScopedEnv data_{"XDG_DATA_HOME", home_.path().string()};
  fs::path store_ = home_.path() / "corvane" / "profiles";
  CommandHost host_{std::nullopt};

  std::vector<std::string> listed_ids() {
    const Answer list = call(host_, "list_dj_profiles");
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> ids;
    if (list) {
      for (const auto& p : *list) ids.push_back(p["id"]);
    }
    return ids;
  }
  void store(const std::string& id, std::optional<std::pair<double, double>> range) {
    DjStyleProfile p = DjStyleProfile::smooth_house();
    p.id = id;
    p.name = "Mine";
    p.description = "learnt at home";
    p.fade_secs_range = range;
    p.stem_aware = true;
    ASSERT_TRUE(engine::dj_profile_store::save_profile(store_, p));
  }
  // Puts one placeholder song, `secs` of a square wave at `rate`, in both
  // slots: enough for a profile's render to run.
  void load_placeholder_songs(std::uint32_t rate, std::size_t secs) {
    engine::SongAnalysis song;
    std::vector<float> samples(rate * secs);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 100 < 50) ? 0.2f : -0.2f;
    song.audio = std::make_shared<const engine::AudioData>(testsupport::to_audio(samples, rate));
    const auto shared = std::make_shared<const engine::SongAnalysis>(std::move(song));
    store_analysis(host_.state().slot_a, shared);
    store_analysis(host_.state().slot_b, shared);
  }
  // Renders a jam of the placeholder songs through
  // generate_crossfade_with_profile with `args` and answers its fade's
  // length in seconds; -1 (and a failure) when the render fails.
  double profile_fade_secs(std::uint32_t rate, const char* args) {
    load_placeholder_songs(rate, 60);
    const Answer jam = call(host_, "generate_crossfade_with_profile", args);
    EXPECT_TRUE(jam) << jam.error();
    const auto last = desktop::commands::take_crossfade(host_.state());
    if (!jam || last == nullptr) return -1.0;
    return static_cast<double>(last->fade_len) / rate;
  }
};

TEST_F(ProfileCommands, TheBuiltInProfilesComeFirstWithTheirFadeRanges) {
  // No store folder yet: the built-in ones alone.
  EXPECT_EQ(listed_ids(), kBuiltIn);
  const Answer list = call(host_, "list_dj_profiles");
  ASSERT_TRUE(list);
  const Json& neutral = list->back();
  EXPECT_EQ(commandtest::keys_of(neutral), (std::vector<std::string>{"id", "name", "description", "fade_secs_min",
                                                                     "fade_secs_max", "stem_aware", "phrase_anchor"}));
  // A profile without a fade range shows 2 to 30 seconds.
  EXPECT_EQ(neutral["fade_secs_min"], 2.0);
  EXPECT_EQ(neutral["fade_secs_max"], 30.0);

  store("home_mix", std::pair{12.0, 4.0});  // bounds shown as stored, unordered
  const Answer after = call(host_, "list_dj_profiles");
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), kBuiltIn.size() + 1);
  EXPECT_EQ(
      platform::json::dump(after->back()),
      R"({"id":"home_mix","name":"Mine","description":"learnt at home","fade_secs_min":12.0,"fade_secs_max":4.0,"stem_aware":true,"phrase_anchor":true})");
}

TEST_F(ProfileCommands, DeletingRemovesOnlyAStoredProfile) {
  store("home_mix", std::nullopt);
  const fs::path file = engine::dj_profile_store::store_path(store_, "home_mix");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(shown(call(host_, "delete_dj_profile", R"({"profileId":"home_mix"})")), "\"home_mix\"");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(listed_ids(), kBuiltIn);
  // Nothing stored under the id, or a built-in id: the id is answered and
  // the built-in profile stays.
  EXPECT_EQ(shown(call(host_, "delete_dj_profile", R"({"profileId":"home_mix"})")), "\"home_mix\"");
  EXPECT_EQ(shown(call(host_, "delete_dj_profile", R"({"profileId":"neutral"})")), "\"neutral\"");
  EXPECT_EQ(listed_ids(), kBuiltIn);
  EXPECT_EQ(shown(call(host_, "delete_dj_profile", "{}")),
            "err: invalid args `profileId` for command `delete_dj_profile`: command delete_dj_profile missing "
            "required key profileId");
}

TEST_F(ProfileCommands, AStoredProfileRendersByItsId) {
  store("home_mix", std::pair{3.0, 5.0});
  // Placeholder songs are enough to see the lookup succeed: an unknown id
  // fails before the render, a known one reaches it.
  EXPECT_EQ(shown(call(host_, "generate_crossfade_with_profile", R"({"options":{},"profileId":"other_mix"})")),
            "err: Song A not analyzed");
  load_placeholder_songs(22050, 20);
  EXPECT_EQ(shown(call(host_, "generate_crossfade_with_profile", R"({"options":{},"profileId":"other_mix"})")),
            "err: unknown dj profile: other_mix");
  const Answer info =
      call(host_, "generate_crossfade_with_profile", R"({"options":{"duration_secs":20},"profileId":"home_mix"})");
  ASSERT_TRUE(info) << info.error();
  // The profile's range bounded the fade: 5 s, not the 20 asked for.
  const auto last = desktop::commands::take_crossfade(host_.state());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->fade_len, 5u * 22050u);
}

// A DJ's recorded set of three produced songs at 124 BPM (house, techno
// with a rolling bass and plucks, house again in another key),
// beat-matched and bar-aligned, joined by equal-power fades of 16 s that do
// not dip in level: the profile learnt from it renders the next jam with a
// fade near 16 s, whatever shorter fade the cassette asks for.
TEST_F(ProfileCommands, AProfileLearntFromAMixRendersJamsWithItsFade) {
  constexpr std::uint32_t kRate = 22050;
  constexpr double kFadeSecs = 16.0;
  std::vector<float> mix;
  std::vector<engine::dj_profile_learn::TransitionMarker> markers;
  double playing_from = 0.0;  // where the song playing started in the mix
  std::vector<double> playing_downbeats;
  for (const int tonic : {9, 2, 4}) {
    testsupport::Production p;
    p.sample_rate = kRate;
    p.bars = 40;
    p.tonic = tonic;
    p.seed = static_cast<std::uint32_t>(tonic);
    if (tonic == 2) p = testsupport::techno_groove(p);
    const testsupport::ProducedSong song = testsupport::produce(p);
    if (!mix.empty()) {
      // The fade starts on the playing song's first downbeat 24 s or more
      // in; the next song enters on its first beat.
      const double start = playing_from + *std::find_if(playing_downbeats.begin(), playing_downbeats.end(),
                                                        [](double t) { return t >= 24.0; });
      markers.push_back({start + kFadeSecs / 2.0, "next"});
      testsupport::dj_fade_into(mix, static_cast<std::size_t>(start * kRate), song.audio.left, 0, kRate, kFadeSecs,
                                testsupport::DjFade::EqualPower);
      playing_from = start;
    } else {
      mix = song.audio.left;
    }
    playing_downbeats = song.downbeats;
  }
  testsupport::Stereo stereo;
  stereo.sample_rate = kRate;
  stereo.left = mix;
  stereo.right = std::move(mix);
  const fs::path mix_path = home_.path() / "set.wav";
  testsupport::write_float_wav(mix_path, stereo);

  Json marker_list = Json::array();
  for (const auto& m : markers) marker_list.push_back(Json{{"time_secs", m.time_secs}, {"track_label", m.track_label}});
  const Answer learnt = call(host_, "learn_dj_profile_from_mix",
                             Json{{"mixPath", mix_path.string()},
                                  {"markers", marker_list},
                                  {"profileId", "sunday"},
                                  {"profileName", "Sunday set"}}
                                 .dump());
  ASSERT_TRUE(learnt) << learnt.error();
  const double low = (*learnt)["fade_secs_min"];
  const double high = (*learnt)["fade_secs_max"];
  EXPECT_NEAR(low, kFadeSecs, 0.3 * kFadeSecs);
  EXPECT_NEAR(high, kFadeSecs, 0.3 * kFadeSecs);

  // The range bounds the cassette's 4 s; the render then keeps to whole
  // beats of its own.
  EXPECT_NEAR(profile_fade_secs(kRate, R"({"options":{"duration_secs":4},"profileId":"sunday"})"), kFadeSecs,
              0.3 * kFadeSecs);
}

// A set as real songs make it: house whose breakdown ends four bars before
// it fades into house in another key (near alike spectra), which fades
// into techno entering on eight bars of hats alone, joined by linear fades
// of 8 s whose middles halve the songs' power.  The profile learnt from it
// holds fades near 8 s and renders the next jam with one.
TEST_F(ProfileCommands, AProfileLearntFromASetOfChangingSongsRendersJamsWithItsFade) {
  constexpr std::uint32_t kRate = 22050;
  constexpr double kFadeSecs = 8.0;
  testsupport::Production house;
  house.sample_rate = kRate;
  house.bars = 44;
  house.breakdown_at = 5;
  house.breakdown_bars = 4;
  testsupport::Production other_house = house;
  other_house.tonic = 4;
  other_house.seed = 5;
  other_house.breakdown_at = 0;
  other_house.breakdown_bars = 0;
  testsupport::Production techno = testsupport::techno_groove(other_house);
  techno.tonic = 2;
  techno.seed = 2;
  techno.intro_bars = 8;
  techno.intro = testsupport::Intro::Hats;

  std::vector<float> mix;
  std::vector<double> markers;
  double playing_from = 0.0;
  std::vector<double> playing_downbeats;
  for (const testsupport::Production& p : {house, other_house, techno}) {
    const testsupport::ProducedSong song = testsupport::produce(p);
    if (!mix.empty()) {
      const double start = playing_from + *std::find_if(playing_downbeats.begin(), playing_downbeats.end(),
                                                        [](double t) { return t >= 24.0; });
      markers.push_back(start + kFadeSecs / 2.0);
      testsupport::dj_fade_into(mix, static_cast<std::size_t>(start * kRate), song.audio.left,
                                static_cast<std::size_t>(song.downbeats.front() * kRate), kRate, kFadeSecs,
                                testsupport::DjFade::Linear);
      playing_from = start - song.downbeats.front();
    } else {
      mix = song.audio.left;
    }
    playing_downbeats = song.downbeats;
  }
  const fs::path mix_path = home_.path() / "set.wav";
  testsupport::write_float_wav(mix_path, testsupport::Stereo{mix, mix, kRate});

  Json marker_list = Json::array();
  for (const double t : markers) marker_list.push_back(Json{{"time_secs", t}, {"track_label", "next"}});
  const Answer learnt = call(
      host_, "learn_dj_profile_from_mix",
      Json{{"mixPath", mix_path.string()}, {"markers", marker_list}, {"profileId", "club"}, {"profileName", "Club set"}}
          .dump());
  ASSERT_TRUE(learnt) << learnt.error();
  const auto fingerprints = Json::parse((*learnt)["fingerprints_json"].get<std::string>());
  ASSERT_EQ(fingerprints.size(), 2u);
  for (const auto& f : fingerprints) EXPECT_NEAR(f["fade_secs"].get<double>(), kFadeSecs, 0.3 * kFadeSecs);
  EXPECT_NEAR((*learnt)["fade_secs_min"].get<double>(), kFadeSecs, 0.3 * kFadeSecs);
  EXPECT_NEAR((*learnt)["fade_secs_max"].get<double>(), kFadeSecs, 0.3 * kFadeSecs);

  // The learnt range bounds the 20 s asked for.
  EXPECT_NEAR(profile_fade_secs(kRate, R"({"options":{"duration_secs":20},"profileId":"club"})"), kFadeSecs,
              0.3 * kFadeSecs);
}

// A recorded mix of three generated songs (four-on-the-floor, 124 BPM, in
// three keys): A alone to 32 s, A into B over 8 s ending at 40 s, B into C
// over 12 s ending at 72 s, C to 102 s.  The markers lie in the middle of
// the fades.  Made once for the suite.
class LearnProfileCommand : public ProfileCommands {
 protected:
  static constexpr std::uint32_t kRate = 22050;

  static void SetUpTestSuite() {
    mix_dir_ = new platform::ScopedTempDir("corvane-mix-");
    const auto song = [](int tonic, bool minor, std::uint32_t seed) {
      testsupport::SongSpec spec;
      spec.bpm = 124.0;
      spec.sample_rate = kRate;
      spec.seconds = 40.0;
      spec.tonic = tonic;
      spec.minor = minor;
      spec.seed = seed;
      return testsupport::make_song(spec).left;
    };
    const std::vector<float> a = song(0, false, 1);
    std::vector<float> mix(a.begin(), a.begin() + 40 * kRate);
    testsupport::crossfade_into(mix, song(9, true, 2), kRate, 8.0, 40.0);
    testsupport::crossfade_into(mix, song(7, false, 3), kRate, 12.0, 40.0);
    testsupport::Stereo stereo;
    stereo.sample_rate = kRate;
    stereo.left = mix;
    stereo.right = std::move(mix);
    testsupport::write_float_wav(mix_path(), stereo);
  }
  static void TearDownTestSuite() {
    delete mix_dir_;
    mix_dir_ = nullptr;
  }
  static fs::path mix_path() { return mix_dir_->path() / "mix.wav"; }

  static Json learn_args(const fs::path& mix, Json markers, const std::string& id) {
    return Json{
        {"mixPath", mix.string()}, {"markers", std::move(markers)}, {"profileId", id}, {"profileName", "Friday set"}};
  }
  Answer learn(const Json& args) { return call(host_, "learn_dj_profile_from_mix", args.dump()); }

  const std::vector<engine::dj_profile_learn::TransitionMarker> markers_ = {{36.0, "A to B"}, {66.0, "B to C"}};
  const Json marker_objects_ = Json::parse(R"([{"time_secs":36,"track_label":"A to B","colour":"red"},
                                               {"track_label":"B to C","time_secs":66.0}])");

 private:
  static inline platform::ScopedTempDir* mix_dir_ = nullptr;
};

TEST_F(LearnProfileCommand, TheLearntProfileIsStoredListedAndAnsweredInSummary) {
  const Answer info = learn(learn_args(mix_path(), marker_objects_, "friday"));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(commandtest::keys_of(*info),
            (std::vector<std::string>{"profile_id", "profile_name", "description", "fade_secs_min", "fade_secs_max",
                                      "weights_json", "fingerprints_json", "notes"}));

  // The answer is the engine's learning of the same mix, field by field.
  const auto truth = engine::dj_profile_learn::learn_profile_from_mix(mix_path(), markers_, "friday", "Friday set");
  ASSERT_TRUE(truth) << truth.error().text();
  const DjStyleProfile& p = truth->profile;
  ASSERT_TRUE(p.fade_secs_range.has_value());
  EXPECT_EQ((*info)["profile_id"], "friday");
  EXPECT_EQ((*info)["profile_name"], "Friday set");
  EXPECT_EQ((*info)["description"], p.description);
  EXPECT_EQ((*info)["fade_secs_min"], p.fade_secs_range->first);
  EXPECT_EQ((*info)["fade_secs_max"], p.fade_secs_range->second);
  EXPECT_EQ((*info)["notes"], Json(truth->notes));
  EXPECT_EQ((*info)["weights_json"], engine::mixing::to_json(p.weights, engine::mixing::JsonLayout::Compact));

  // Both texts are compact JSON with their keys in order; the fingerprints
  // are the engine's, one per marker in marker order.
  const std::string weights = (*info)["weights_json"];
  EXPECT_EQ(platform::json::dump(Json::parse(weights)), weights);
  EXPECT_EQ(commandtest::keys_of(Json::parse(weights)),
            (std::vector<std::string>{"bpm", "key", "energy", "frequency", "rhythm", "beat_position", "phrase",
                                      "bar_energy"}));
  const std::string fingerprints = (*info)["fingerprints_json"];
  const Json f = Json::parse(fingerprints);
  EXPECT_EQ(platform::json::dump(f), fingerprints);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(commandtest::keys_of(f[0]),
            (std::vector<std::string>{"time_secs", "track_label", "fade_secs", "distance_to_downbeat_secs",
                                      "distance_to_phrase_secs", "energy_falling_into_rising"}));
  EXPECT_EQ(f[0]["time_secs"], 36.0);
  EXPECT_EQ(f[0]["track_label"], "A to B");
  EXPECT_EQ(f[1]["time_secs"], 66.0);
  EXPECT_EQ(f[1]["track_label"], "B to C");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(platform::json::from_json<engine::dj_profile_learn::TransitionFingerprint>(f[i]), truth->fingerprints[i]);
  }

  // Stored under its id, listed after the built-in profiles as answered.
  const fs::path file = engine::dj_profile_store::store_path(store_, "friday");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(engine::dj_profile_store::profile_by_id(store_, "friday"), p);
  const Answer list = call(host_, "list_dj_profiles");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), kBuiltIn.size() + 1);
  const Json& listed = list->back();
  EXPECT_EQ(listed["id"], "friday");
  EXPECT_EQ(listed["name"], "Friday set");
  EXPECT_EQ(listed["fade_secs_min"], (*info)["fade_secs_min"]);
  EXPECT_EQ(listed["fade_secs_max"], (*info)["fade_secs_max"]);

  // And deleted again.
  EXPECT_EQ(shown(call(host_, "delete_dj_profile", R"({"profileId":"friday"})")), "\"friday\"");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(listed_ids(), kBuiltIn);
}

TEST_F(LearnProfileCommand, MarkersAsArraysReadAsTimeThenLabel) {
  const Answer from_objects = learn(learn_args(mix_path(), marker_objects_, "friday"));
  const Answer from_arrays = learn(learn_args(mix_path(), Json::parse(R"([[36,"A to B"],[66.0,"B to C"]])"), "friday"));
  ASSERT_TRUE(from_objects) << from_objects.error();
  ASSERT_TRUE(from_arrays) << from_arrays.error();
  EXPECT_EQ(*from_arrays, *from_objects);
}

TEST_F(LearnProfileCommand, FailuresAnswerTheirTextsAndStoreNothing) {
  const fs::path nowhere = home_.path() / "no-such-mix.wav";
  const fs::path not_audio = home_.path() / "notes.wav";
  std::ofstream(not_audio) << "these are words, not a recording";
  const auto decoder_text = engine::decoder::decode_file(not_audio);
  ASSERT_FALSE(decoder_text);
  const std::string args_error = "err: invalid args `markers` for command `learn_dj_profile_from_mix`: ";
  const struct {
    Json args;
    std::string answer;
  } cases[] = {
      {learn_args(mix_path(), Json::parse(R"([[36,"A to B"]])"), "friday"),
       "err: learn: need at least 2 transition markers"},
      {learn_args(mix_path(), Json::array(), "friday"), "err: learn: need at least 2 transition markers"},
      {learn_args(nowhere, marker_objects_, "friday"),
       "err: learn: decode failed: failed to open file: No such file or directory"},
      {learn_args(not_audio, marker_objects_, "friday"), "err: learn: decode failed: " + decoder_text.error().text()},
      // The learning runs in full, then the store refuses a built-in id.
      {learn_args(mix_path(), marker_objects_, "neutral"),
       "err: id 'neutral' collides with a baked-in profile; pick a different id"},
      {learn_args(mix_path(), Json::parse(R"([[36,"A to B"],[66]])"), "friday"),
       args_error + "invalid length 1, expected struct LearnTransitionMarker with 2 elements"},
      {learn_args(mix_path(), Json::parse(R"([[36,"A to B"],[66,"B to C",1]])"), "friday"),
       args_error + "invalid length 3, expected fewer elements in array"},
      {learn_args(mix_path(), Json::parse(R"([{"time_secs":36}])"), "friday"),
       args_error + "missing field `track_label`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(learn(c.args)), c.answer) << c.args.dump();
  }
  // A key given twice in a marker.
  const std::string twice =
      R"({"mixPath":")" + mix_path().string() +
      R"(","markers":[{"time_secs":36,"time_secs":37,"track_label":"A"}],"profileId":"x","profileName":"x"})";
  EXPECT_EQ(shown(call(host_, "learn_dj_profile_from_mix", twice)), args_error + "duplicate field `time_secs`");
  EXPECT_FALSE(fs::exists(store_));
  EXPECT_EQ(listed_ids(), kBuiltIn);
}

}  // namespace
