// The result records as the page receives them, and the Base64 encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desktop/commands/base64.h"
#include "desktop/commands/records.h"
#include "engine/engine.h"

namespace {

using desktop::commands::analysis_to_info;
using desktop::commands::to_json;
using engine::beat_grid::SectionKind;
using engine::candidates::ZoneType;

// Checks how an analysis becomes the page's JSON and how bytes become Base64 text. An engine
// analysis is built by hand, turned into a record by analysis_to_info and then into JSON by
// to_json, whose dumped text is compared whole, so key order and number format count as well.
// Zones keep the order they were given in, not the order of their start times. The Base64 tests
// share no state with these and cover each padding length and an input of several megabytes.
TEST(Records, SongInfoKeepsItsKeyOrderAndWritesNonFiniteNumbersAsNull) {
  engine::SongAnalysis a;
  auto audio = std::make_shared<engine::AudioData>();
  audio->mono.assign(441000, 0.0f);  // ten seconds at 44.1 kHz
  audio->sample_rate = 44100;
  audio->channels = 2;
  a.audio = audio;
  a.bpm = std::nan("");
  a.bpm_confidence = 0.5;
  a.key.tonic = engine::key::PitchClass::Eb;
  a.key.mode = engine::key::Mode::Minor;
  a.key.confidence = 0.75;
  a.loudness = -std::numeric_limits<double>::infinity();
  a.zones = {{1.0, 2.0, 0.25, ZoneType::EnergyDip}, {0.0, 10.0, 0.5, ZoneType::Intro}};
  EXPECT_EQ(platform::json::dump(to_json(analysis_to_info(a))),
            R"({"bpm":null,"bpm_confidence":0.5,"key":"Eb minor","camelot":"2A","key_confidence":0.75,)"
            R"("duration_secs":10.0,"lufs":null,"channels":2,"zones":[)"
            R"({"start_secs":1.0,"end_secs":2.0,"zone_type":"energy dip","energy":0.25},)"
            R"({"start_secs":0.0,"end_secs":10.0,"zone_type":"intro","energy":0.5}]})");
}

TEST(Records, AnalysisWithoutZonesGivesAnEmptyZoneArray) {
  // A default analysis has no audio attached, so the channel count must fall back to 0 without
  // touching the samples.
  const auto j = to_json(analysis_to_info(engine::SongAnalysis{}));
  EXPECT_EQ(j["zones"].dump(), "[]");
  EXPECT_EQ(j["channels"], 0);
}

TEST(Records, SectionKindsAreLowerCase) {
  const std::pair<SectionKind, const char*> cases[] = {
      {SectionKind::Intro, "intro"},   {SectionKind::Verse, "verse"}, {SectionKind::Chorus, "chorus"},
      {SectionKind::Bridge, "bridge"}, {SectionKind::Outro, "outro"}, {SectionKind::Other, "other"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(desktop::commands::section_kind_text(kind), text);
}

TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [in, out] : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    EXPECT_EQ(desktop::commands::base64_encode_bytes({p, in.size()}), out) << in;
  }
}

TEST(Base64, LongInputsEncodeAsOneText) {
  // Longer than one internal piece, and not a multiple of three.
  std::vector<std::uint8_t> bytes(3 * (1u << 20) + 4, 0);
  const std::string text = desktop::commands::base64_encode_bytes(bytes);
  // The 3145732 bytes make 1048578 groups of four characters, 4194312 in all. One byte is left
  // over, hence two padding signs, and the first of them must stand at the very end.
  ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(text.find('='), text.size() - 2);
  EXPECT_EQ(text.substr(text.size() - 8), "AAAAAA==");
}

}  // namespace
