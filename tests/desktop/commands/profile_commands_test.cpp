// The DJ profile commands over a profile store in a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "engine/mixing/dj_profile_store.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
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

const std::vector<std::string> kBuiltIn = {"smooth_house", "hiphop_cut", "festival_big_room",
                                           "techno_hard_cut", "trap_slap", "dnb_rush",
                                           "disco_loop", "open_format", "neutral"};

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
};

TEST_F(ProfileCommands, TheBuiltInProfilesComeFirstWithTheirFadeRanges) {
  // No store folder yet: the built-in ones alone.
  EXPECT_EQ(listed_ids(), kBuiltIn);
  const Answer list = call(host_, "list_dj_profiles");
  ASSERT_TRUE(list);
  const Json& neutral = list->back();
  EXPECT_EQ(commandtest::keys_of(neutral),
            (std::vector<std::string>{"id", "name", "description", "fade_secs_min", "fade_secs_max", "stem_aware",
                                      "phrase_anchor"}));
  // A profile without a fade range shows 2 to 30 seconds.
  EXPECT_EQ(neutral["fade_secs_min"], 2.0);
  EXPECT_EQ(neutral["fade_secs_max"], 30.0);

  store("home_mix", std::pair{12.0, 4.0});  // bounds shown as stored, unordered
  const Answer after = call(host_, "list_dj_profiles");
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), kBuiltIn.size() + 1);
  EXPECT_EQ(platform::json::dump(after->back()),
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
  engine::SongAnalysis song;
  std::vector<float> samples(22050 * 20);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 100 < 50) ? 0.2f : -0.2f;
  song.audio = std::make_shared<const engine::AudioData>(testsupport::to_audio(samples, 22050));
  const auto shared = std::make_shared<const engine::SongAnalysis>(std::move(song));
  store_analysis(host_.state().slot_a, shared);
  store_analysis(host_.state().slot_b, shared);
  EXPECT_EQ(shown(call(host_, "generate_crossfade_with_profile", R"({"options":{},"profileId":"other_mix"})")),
            "err: unknown dj profile: other_mix");
  const Answer info = call(host_, "generate_crossfade_with_profile", R"({"options":{"duration_secs":20},"profileId":"home_mix"})");
  ASSERT_TRUE(info) << info.error();
  // The profile's range bounded the fade: 5 s, not the 20 asked for.
  const auto last = host_.state().last_crossfade.lock_safe();
  ASSERT_TRUE(last->has_value());
  EXPECT_EQ((*last)->fade_len, 5u * 22050u);
}

}  // namespace
