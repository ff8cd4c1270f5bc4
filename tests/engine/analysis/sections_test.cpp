/*
 * Checks how phrase boundaries become labelled sections, first on hand-made bar levels, then on
 * synthesized songs, and last as JSON. The hand-made cases pass their own boundaries to
 * detect_sections, so cutting and labelling are tested without detect_phrases. The generated songs
 * run the real chain, where each step feeds the next: samples, tempo, beat grid, phrases,
 * sections. One of them takes the tempo from its spec instead of detecting it. The JSON tests
 * cover writing, reading from text or a parsed value, and the exact error messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/bpm.h"
#include "engine/analysis/sections.h"
#include "platform/json.h"
#include "tests/support/bar_levels.h"
#include "tests/support/grooves.h"
#include "tests/support/songs.h"

namespace {

using engine::beat_grid::detect_sections;
using engine::beat_grid::PhraseBoundary;
using engine::beat_grid::Section;
using engine::beat_grid::SectionKind;
using platform::json::Json;

// The section read from JSON text.
std::expected<Section, std::string> section_from_json(std::string_view text) {
  // Parsing and conversion happen in one call, so broken text and a wrong shape both come back as
  // the error string instead of a Section.
  return platform::json::from_text<Section>(text);
}

// Signal and grid are both sized from the levels, one bar per level, so a bar index in a test is
// also an index into its level list. The phrases are passed through as given, unsorted or out of
// range if the case wants that.
std::vector<Section> sections_of(const std::vector<double>& levels, const std::vector<PhraseBoundary>& phrases) {
  return detect_sections(testsupport::bar_signal(levels), testsupport::kBarRate, testsupport::bar_grid(levels.size()),
                         phrases);
}

// The fields are time, bar, strength and period. Bars of the test grid last 2 seconds, so
// phrase(8, 0.7) lies at 16.0 s; the period is fixed at 4 bars.
PhraseBoundary phrase(std::size_t bar, double strength) { return {2.0 * static_cast<double>(bar), bar, strength, 4}; }

std::vector<std::size_t> starts(const std::vector<Section>& sections) {
  std::vector<std::size_t> out;
  for (const auto& s : sections) out.push_back(s.bar_start);
  return out;
}

// Sections must tile the song: the first starts at bar 0, the last ends at the given bar count,
// and each one ends where the next begins. Times at a joint are compared exactly, so both
// neighbours have to carry the same value for it.
void expect_contiguous(const std::vector<Section>& sections, std::size_t bars) {
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.front().bar_start, 0u);
  EXPECT_EQ(sections.back().bar_end, bars);
  // Written as i + 1 < size because each step also reads the following section.
  for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
    EXPECT_LT(sections[i].bar_start, sections[i].bar_end);
    EXPECT_EQ(sections[i].bar_end, sections[i + 1].bar_start);
    EXPECT_EQ(sections[i].time_end_secs, sections[i + 1].time_start_secs);
  }
}

// ---- Cuts ----

// Phrase boundaries cut the song; one within 3 bars of the cut kept before
// it replaces that cut only when strictly stronger than the phrase there,
// and never replaces bar 0; the end bar always closes the last section.
TEST(SectionCuts, CloseBoundariesMerge) {
  struct Case {
    std::vector<PhraseBoundary> phrases;
    std::vector<std::size_t> starts;
  };
  // In {8, 11, 14}, bar 11 replaces the weaker 8, and 14 is then measured from 11, not from 8: 3
  // bars away and weaker, so it goes. In {3, 4}, bar 3 is too close to bar 0 and is dropped, which
  // leaves 4 exactly four bars from the last cut, so it stays. Bar 22 survives although its
  // section is only 2 bars long, since closeness to the end does not count. Boundaries at bar 0,
  // at the end bar 24 or past it add no cut.
  const Case cases[] = {
      {{}, {0}},
      {{phrase(8, 0.7)}, {0, 8}},
      {{phrase(8, 0.7), phrase(10, 0.9)}, {0, 10}},
      {{phrase(8, 0.9), phrase(10, 0.7)}, {0, 8}},
      {{phrase(8, 0.9), phrase(10, 0.9)}, {0, 8}},
      {{phrase(8, 0.7), phrase(12, 0.7)}, {0, 8, 12}},
      {{phrase(2, 0.99)}, {0}},
      {{phrase(3, 0.99), phrase(4, 0.8)}, {0, 4}},
      {{phrase(8, 0.7), phrase(11, 0.9), phrase(14, 0.8)}, {0, 11}},
      {{phrase(22, 0.7)}, {0, 22}},
      {{phrase(0, 0.9), phrase(24, 0.9), phrase(30, 0.9)}, {0}},
      // out of order and doubled: sorted, the first of a bar kept
      {{phrase(10, 0.9), phrase(10, 0.75), phrase(8, 0.8)}, {0, 10}},
      {{phrase(10, 0.75), phrase(10, 0.9), phrase(8, 0.8)}, {0, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "expecting " << testing::PrintToString(c.starts));
    // All 24 bars have the same level, so the cuts can come only from the phrases of the case.
    const auto sections = sections_of(std::vector<double>(24, 0.5), c.phrases);
    EXPECT_EQ(starts(sections), c.starts);
    expect_contiguous(sections, 24);
  }
}

// The limit looks at the bars of the grid, not at the phrases: seven bars give nothing even with a
// strong boundary at bar 4, while eight bars with the same boundary give two sections.
TEST(SectionCuts, FewerThanEightBarsHaveNone) {
  EXPECT_TRUE(sections_of(std::vector<double>(7, 0.5), {phrase(4, 0.9)}).empty());
  EXPECT_EQ(sections_of(std::vector<double>(8, 0.5), {phrase(4, 0.9)}).size(), 2u);
}

// ---- Labels ----

TEST(SectionLabels, TwoSpansAreIntroAndOutro) {
  // Equal levels on both sides show that position alone decides here: first is Intro, last is
  // Outro, each with the fixed confidence 0.7.
  const auto sections = sections_of(std::vector<double>(16, 0.5), {phrase(8, 0.9)});
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].kind, SectionKind::Intro);
  EXPECT_EQ(sections[1].kind, SectionKind::Outro);
  EXPECT_EQ(sections[0].confidence, 0.7);
  EXPECT_EQ(sections[1].confidence, 0.7);
}

// A song of intro, chorus, verse, chorus, bridge and outro: the two
// choruses share their bar pattern, the verse is that pattern played
// quietly (too quiet to count as recurring), and the loudest span, the
// bridge, matches nothing.
TEST(SectionLabels, FromEnergyAndRecurrence) {
  // The mean over the eight bars is (2 × 1 + 6 × 0.1) / 8 = 0.325. The verse below scales the same
  // pattern by 0.3, which gives 0.0975.
  const std::vector<double> chorus = {1, .1, .1, .1, 1, .1, .1, .1};
  // The mean is (4 × 0.1 + 4 × 0.8) / 8 = 0.45, the highest in the song, so a label taken from
  // loudness alone would make this span the chorus.
  const std::vector<double> bridge = {.1, .1, .8, .8, .1, .1, .8, .8};
  std::vector<double> levels(4, 0.2);
  levels.insert(levels.end(), chorus.begin(), chorus.end());
  for (double v : chorus) levels.push_back(0.3 * v);
  levels.insert(levels.end(), chorus.begin(), chorus.end());
  levels.insert(levels.end(), bridge.begin(), bridge.end());
  levels.insert(levels.end(), 4, 0.2);
  // The phrases sit at the joints of the level list, 4 + 8 + 8 + 8 + 8 + 4 = 40 bars. Neighbouring
  // cuts are at least 4 bars apart, so none merge and six sections result.
  const auto sections =
      sections_of(levels, {phrase(4, 0.9), phrase(12, 0.9), phrase(20, 0.9), phrase(28, 0.9), phrase(36, 0.9)});
  ASSERT_EQ(sections.size(), 6u);
  expect_contiguous(sections, 40);

  struct Expected {
    SectionKind kind;
    double mean_energy;
    double confidence;
  };
  // A chorus is as confident as it is loud relative to the loudest section: 0.325 / 0.45, about
  // 0.72. The other kinds in this song have fixed values.
  const double max_energy = 0.45;
  const Expected expected[] = {
      {SectionKind::Intro, 0.2, 0.7},         {SectionKind::Chorus, 0.325, 0.325 / max_energy},
      {SectionKind::Verse, 0.0975, 0.5},      {SectionKind::Chorus, 0.325, 0.325 / max_energy},
      {SectionKind::Bridge, max_energy, 0.6}, {SectionKind::Outro, 0.2, 0.7},
  };
  for (std::size_t i = 0; i < sections.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "section " << i);
    EXPECT_EQ(sections[i].kind, expected[i].kind);
    EXPECT_NEAR(sections[i].mean_energy, expected[i].mean_energy, 1e-6);
    EXPECT_NEAR(sections[i].confidence, expected[i].confidence, 1e-6);
    EXPECT_EQ(sections[i].time_start_secs, 2.0 * static_cast<double>(sections[i].bar_start));
  }
  EXPECT_EQ(sections.back().time_end_secs, 80.5);  // the song's end, past the last downbeat
}

// The last section runs to the song's end or to the last beat, whichever
// is later (a grid can reach past the samples it is measured on).
TEST(SectionLabels, LastSectionRunsToTheEnd) {
  // The grid below has 10 bars of 2 s and so ends at 20.0 s, later than the samples. With no
  // phrases, the whole of it is one section.
  const std::vector<float> signal = testsupport::bar_signal(std::vector<double>(8, 0.5));  // 16.5 s
  const auto sections = detect_sections(signal, testsupport::kBarRate, testsupport::bar_grid(10), {});
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].bar_end, 10u);
  EXPECT_EQ(sections[0].time_end_secs, 20.0);
}

// ---- Over a generated song ----

TEST(SongStructure, PhrasesAndSectionsOfAGeneratedSong) {
  testsupport::SongSpec spec;
  spec.seconds = 64.0;
  spec.first_beat = 0.2;
  spec.drumless_intro = 8.0;
  spec.breakdowns = {{32.0, 40.0}};
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_song(spec));
  const auto grid = engine::beat_grid::build_beat_grid(audio.mono, audio.sample_rate, spec.bpm);
  // Downbeats are the edges of the bars, so n of them enclose n − 1 bars. The grid must hold at
  // least one, or the unsigned subtraction wraps.
  const std::size_t bars = grid.downbeats.size() - 1;
  const auto phrases = engine::beat_grid::detect_phrases(audio.mono, audio.sample_rate, grid);
  ASSERT_FALSE(phrases.empty());
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const auto& p = phrases[i];
    if (i > 0) {
      EXPECT_GT(p.bar_index, phrases[i - 1].bar_index);
    }
    // A boundary compares at least 4 bars before it with 4 from it on, so it cannot lie nearer
    // than that to either end.
    EXPECT_GE(p.bar_index, 4u);
    EXPECT_LE(p.bar_index, bars - 4);
    EXPECT_GT(p.strength, 0.65);
    // The strength is a similarity whose maximum is 1; the small margin allows for rounding in the
    // division and square root.
    EXPECT_LE(p.strength, 1.0 + 1e-12);
    EXPECT_TRUE(p.period_bars == 4 || p.period_bars == 8);
    EXPECT_EQ(p.time_secs, engine::beat_grid::bar_time(grid, p.bar_index));
  }
  const auto sections = engine::beat_grid::detect_sections(audio.mono, audio.sample_rate, grid, phrases);
  expect_contiguous(sections, bars);
  EXPECT_EQ(sections.front().kind, SectionKind::Intro);
  EXPECT_EQ(sections.back().kind, SectionKind::Outro);
  EXPECT_EQ(sections.back().time_end_secs, audio.duration_secs());
  for (const auto& s : sections) EXPECT_NE(s.kind, SectionKind::Other);
}

// Songs in parts of 8 and 16 bars, as DJs play them: an intro of drums
// alone, verses with bass and chords, louder choruses with open hats, a
// breakdown of chords alone between them, an outro of drums.  Every change
// of part is a phrase boundary at its bar, on the song's 4-bar grid; the
// sections start there (within a bar), no more than two more of them than
// the song has parts; the first is the Intro, the last the Outro, and the
// quiet breakdown is no Chorus.  A steady groove is one section.
struct StructureCase {
  const char* name;
  testsupport::Groove groove;
  double bpm;
  std::vector<std::size_t> bars;  // intro, verse, chorus, breakdown, verse, chorus, outro; one value: steady
  std::uint32_t seed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StructureCase. Failure messages then show the name instead of the bytes of the struct.
void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.name; }

// Builds the song from the bar counts of the case. One count gives a single steady part; otherwise
// entries 0 to 6 are read without a check, so the list must hold seven.
testsupport::GrooveSong structured_song(const StructureCase& c) {
  testsupport::GrooveSong song;
  song.bpm = c.bpm;
  song.first_beat = 0.2;
  song.seed = c.seed;
  song.jitter_secs = 0.002;
  song.level_spread = 0.1;
  if (c.bars.size() == 1) {
    song.parts = {{c.bars[0], c.groove}};
    return song;
  }
  // A copy, so that the added off-beat hats stay out of the verses, which use the plain groove.
  testsupport::Groove chorus = c.groove;
  for (double beat : {0.5, 1.5, 2.5, 3.5}) chorus.hits.push_back({beat, testsupport::Voice::OpenHat, 0.3});
  // Gives names to the three adjacent bools, which are easy to swap in the calls below.
  const auto part = [&](std::size_t bars, const testsupport::Groove& g, bool drums, bool bass, bool chords,
                        double level) { return testsupport::SongPart{bars, g, drums, bass, chords, level}; };
  song.parts = {part(c.bars[0], c.groove, true, false, false, 1.0), part(c.bars[1], c.groove, true, true, true, 1.0),
                part(c.bars[2], chorus, true, true, true, 1.2),     part(c.bars[3], c.groove, false, false, true, 1.0),
                part(c.bars[4], c.groove, true, true, true, 1.0),   part(c.bars[5], chorus, true, true, true, 1.2),
                part(c.bars[6], c.groove, true, false, false, 1.0)};
  return song;
}

class PartedSong : public testing::TestWithParam<StructureCase> {};

// Unlike the song above, the tempo is detected too. The two ASSERT_NEAR checks come before any bar
// index is compared, because a wrong tempo or first beat would move every bar and make the later
// failures misleading.
TEST_P(PartedSong, PhrasesAndSectionsWhereThePartsChange) {
  const StructureCase& c = GetParam();
  const testsupport::GrooveSong song = structured_song(c);
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_groove_song(song));
  const auto bpm = engine::bpm::detect_bpm(audio.mono, audio.sample_rate).bpm;
  // Even over the 104 bars of the house case, an error of 0.05 at 124 BPM adds up to 416 × 0.05 /
  // 124, about 0.17 beats, so the bar numbers still line up with the parts.
  ASSERT_NEAR(bpm, c.bpm, 0.05);
  const auto grid = engine::beat_grid::build_beat_grid(audio.mono, audio.sample_rate, bpm);
  ASSERT_NEAR(grid.first_beat, song.first_beat, 0.01);
  const auto phrases = engine::beat_grid::detect_phrases(audio.mono, audio.sample_rate, grid);
  const auto sections = engine::beat_grid::detect_sections(audio.mono, audio.sample_rate, grid, phrases);
  const std::vector<std::size_t> changes = testsupport::part_starts(song);

  std::vector<std::size_t> boundaries;
  for (const auto& p : phrases) boundaries.push_back(p.bar_index);
  // Every change of part needs a boundary at exactly its bar. Further boundaries are allowed,
  // provided the next loop finds them on the 4-bar grid.
  for (std::size_t change : changes) {
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), change), boundaries.end())
        << "no phrase boundary at bar " << change << "; boundaries " << testing::PrintToString(boundaries);
  }
  for (std::size_t b : boundaries) {
    // The first change sets the phase of the grid. A steady song has no changes, so there a
    // boundary would have to fall on a multiple of 4.
    EXPECT_EQ(b % 4, (changes.empty() ? 0 : changes.front()) % 4) << "bar " << b << " is off the 4-bar grid";
  }

  expect_contiguous(sections, grid.downbeats.size() - 1);
  EXPECT_LE(sections.size(), song.parts.size() + 2);
  for (std::size_t change : changes) {
    const bool starts_there = std::any_of(sections.begin(), sections.end(), [&](const Section& s) {
      // The 1 is added to bar_start instead of being subtracted from the unsigned change. A change
      // at bar 16 accepts starts at 15, 16 and 17.
      return s.bar_start + 1 >= change && s.bar_start <= change + 1;
    });
    EXPECT_TRUE(starts_there) << "no section starts within a bar of bar " << change;
  }
  EXPECT_EQ(sections.front().kind, SectionKind::Intro);
  // The only section of a steady song is its Intro, so the Outro check below must not be reached.
  if (changes.empty()) {
    EXPECT_EQ(sections.size(), 1u);
    return;
  }
  EXPECT_EQ(sections.back().kind, SectionKind::Outro);
  // Bar 0 is not among the changes, so entry 0 is the verse, 1 the chorus and 2 the breakdown.
  // With parts of 16, 16 and 16 bars before it, that is bar 48.
  const std::size_t breakdown = changes[2];
  for (const auto& s : sections) {
    if (s.bar_start + 1 >= breakdown && s.bar_start <= breakdown + 1) {
      EXPECT_NE(s.kind, SectionKind::Chorus) << "the breakdown is labelled Chorus";
    }
  }
}

// The last argument turns the case name into the test name, so names must be distinct and made of
// letters, digits and underscores. The single count in {48} selects the steady form.
INSTANTIATE_TEST_SUITE_P(
    Generated, PartedSong,
    testing::Values(
        StructureCase{"house_16_bar_parts", testsupport::four_on_the_floor(), 124.0, {16, 16, 16, 8, 16, 16, 16}, 1},
        StructureCase{"rock_8_bar_parts", testsupport::backbeat(), 110.0, {8, 8, 8, 8, 8, 8, 8}, 2},
        StructureCase{"hip_hop_mixed_parts", testsupport::hip_hop(), 92.0, {8, 16, 8, 8, 16, 8, 8}, 5},
        StructureCase{"drum_and_bass_mixed_parts", testsupport::breakbeat(), 172.0, {16, 16, 8, 8, 16, 8, 16}, 7},
        StructureCase{"steady_techno", testsupport::techno(), 133.0, {48}, 3}),
    [](const testing::TestParamInfo<StructureCase>& info) { return std::string(info.param.name); });

// ---- JSON form ----

TEST(SectionJson, WritesTheKeysInFieldOrder) {
  const Section s{SectionKind::Chorus, 16, 24, 32.0, 48.0, 0.21, 0.87};
  // The whole text is compared, so key order and number form both matter: bars are written as
  // integers, whole seconds with a trailing .0.
  EXPECT_EQ(platform::json::to_text(s),
            R"({"kind":"Chorus","bar_start":16,"bar_end":24,"time_start_secs":32.0,"time_end_secs":48.0,)"
            R"("mean_energy":0.21,"confidence":0.87})");
}

TEST(SectionJson, ReadsObjectsAndArrays) {
  const Section expected{SectionKind::Bridge, 3, 9, 6.5, 18.25, 0.125, 0.6};
  // The four forms are keys in field order, keys reversed with an unknown one among them, a bare
  // array in field order, and an unknown key that begins like a real one. Unknown keys are
  // ignored.
  const char* texts[] = {
      R"({"kind":"Bridge","bar_start":3,"bar_end":9,"time_start_secs":6.5,"time_end_secs":18.25,)"
      R"("mean_energy":0.125,"confidence":0.6})",
      R"({"confidence":0.6,"extra":[1,2],"mean_energy":0.125,"time_end_secs":18.25,"time_start_secs":6.5,)"
      R"("bar_end":9,"bar_start":3,"kind":"Bridge"})",
      R"(["Bridge",3,9,6.5,18.25,0.125,0.6])",
      R"({"kind":"Bridge","bar_start":3,"bar_end":9,"time_start_secs":6.5,"time_end_secs":18.25,)"
      R"("mean_energy":0.125,"confidence":0.6,"kind2":"Chorus"})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Each text is read twice, directly and through an already parsed value, and both routes must
    // give the same section.
    for (const auto& read : {section_from_json(text), platform::json::from_json<Section>(Json::parse(text))}) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->kind, expected.kind);
      EXPECT_EQ(read->bar_start, expected.bar_start);
      EXPECT_EQ(read->bar_end, expected.bar_end);
      EXPECT_EQ(read->time_start_secs, expected.time_start_secs);
      EXPECT_EQ(read->time_end_secs, expected.time_end_secs);
      EXPECT_EQ(read->mean_energy, expected.mean_energy);
      EXPECT_EQ(read->confidence, expected.confidence);
    }
  }
}

TEST(SectionJson, EveryKindRoundTrips) {
  // The kinds are listed by hand, so a kind added to the enum has to be added here as well.
  for (auto kind : {SectionKind::Intro, SectionKind::Verse, SectionKind::Chorus, SectionKind::Bridge,
                    SectionKind::Outro, SectionKind::Other}) {
    const Section s{kind, 0, 8, 0.0, 16.0, 0.5, 0.7};
    const auto read = section_from_json(platform::json::to_text(s));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->kind, kind);
  }
  EXPECT_EQ(engine::beat_grid::text(SectionKind::Other), "Other");
}

TEST(SectionJson, RejectsMalformedSections) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Messages are compared in full, so rewording one breaks this test. Kinds are case-sensitive, a
  // number in quotes is not converted, and a bad array entry is reported under the key that its
  // position stands for.
  const Case cases[] = {
      {R"({"kind":"Chorus","bar_start":16,"bar_end":24,"time_start_secs":32.0,"time_end_secs":48.0,"mean_energy":0.21})",
       "invalid section: missing key \"confidence\""},
      {R"({"kind":"chorus","bar_start":16,"bar_end":24,"time_start_secs":32.0,"time_end_secs":48.0,"mean_energy":0.21,"confidence":0.87})",
       "invalid section: unknown kind \"chorus\""},
      {R"(["Refrain",16,24,32.0,48.0,0.21,0.87])", "invalid section: unknown kind \"Refrain\""},
      {R"(["Chorus",16,24,32.0,48.0,0.21])", "invalid section: an array must hold exactly 7 values"},
      {R"(["Chorus",16,24,32.0,48.0,0.21,0.87,1])", "invalid section: an array must hold exactly 7 values"},
      {R"([3,16,24,32.0,48.0,0.21,0.87])", "invalid section: \"kind\" is not a text"},
      {R"(["Chorus",-16,24,32.0,48.0,0.21,0.87])", "invalid section: \"bar_start\" is not an unsigned integer"},
      {R"(["Chorus",16,24.5,32.0,48.0,0.21,0.87])", "invalid section: \"bar_end\" is not an unsigned integer"},
      {R"(["Chorus",16,24,"32",48.0,0.21,0.87])", "invalid section: \"time_start_secs\" is not a number"},
      {R"(["Chorus",16,24,32.0,48.0,null,0.87])", "invalid section: \"mean_energy\" is not a number"},
      {R"("Chorus")", "invalid section: not an object or an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = section_from_json(c.json);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

// Values built in code rather than parsed may hold signed integers.
TEST(SectionJson, AcceptsSignedBarsBuiltInCode) {
  Json j = Json::array({"Verse", 4, 12, 8.0, 24.0, 0.25, 0.5});
  j[1] = static_cast<int>(4);
  ASSERT_TRUE(platform::json::from_json<Section>(j).has_value());
  // Entry 1 is bar_start. Both values are stored as signed integers, so it is the negative value
  // that is refused, not the signed type.
  j[1] = static_cast<int>(-4);
  EXPECT_FALSE(platform::json::from_json<Section>(j).has_value());
}

}  // namespace
