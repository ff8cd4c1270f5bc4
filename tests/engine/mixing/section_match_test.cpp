// Section matching: the four partial scores against their closed forms, and
// the ranking over a small library of section indexes.
#include "engine/mixing/section_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine::section_match {
namespace {

using beat_grid::Section;
using beat_grid::SectionKind;

// The tests build small sections and songs and compare the scores with numbers worked out by hand.
// score_section_match is checked term by term, with the inputs of the other terms held equal, and
// score_key_proximity over pairs of keys. The ranking tests then run
// find_best_section_matches_library for one fixed query song, where tempo weighs 0.3, key 0.2 and
// the other two terms 0.5 together. This helper lays bars out at two seconds each, so 16 bars from
// bar 0 run from 0 to 32 s.
Section section(SectionKind kind, std::size_t bars, double energy, std::size_t start = 0) {
  return {kind, start, start + bars, 2.0 * start, 2.0 * (start + bars), energy, 0.8};
}

key::KeyResult key_of(key::PitchClass tonic, key::Mode mode) {
  key::KeyResult k;
  k.tonic = tonic;
  k.mode = mode;
  return k;
}

// This is also the key that index_of gives by default, so a library song loses nothing on key
// unless a test sets one.
const key::KeyResult kCMajor = key_of(key::PitchClass::C, key::Mode::Major);

// There is no tolerance here: equal inputs must reach 1.0 exactly.
TEST(SectionScore, ASectionMatchesItselfFully) {
  const Section s = section(SectionKind::Chorus, 16, 0.4);
  const auto scores = score_section_match(s, 124.0, kCMajor, s, 124.0, kCMajor);
  ASSERT_TRUE(scores.has_value());
  EXPECT_EQ(scores->bpm_score, 1.0);
  EXPECT_EQ(scores->key_score, 1.0);
  EXPECT_EQ(scores->energy_score, 1.0);
  EXPECT_EQ(scores->duration_score, 1.0);
}

// A tempo a tenth away (132 against 120) scores 0.5. Energy is the smaller value over the larger,
// divided by 0.85 and capped at 1: 0.45 / 0.5 = 0.9 is already full, while 0.25 / 0.5 gives 0.5 /
// 0.85, about 0.588. Twice the bars halves the duration score and four times brings it to 0.
TEST(SectionScore, TermsFollowTheirClosedForms) {
  const Section verse8 = section(SectionKind::Verse, 8, 0.5);
  const struct {
    double query_bpm, candidate_bpm, energy;
    std::size_t bars;
    double bpm, energy_score, duration;
  } cases[] = {
      {120.0, 132.0, 0.5, 8, 0.5, 1.0, 1.0},         {120.0, 60.0, 0.5, 8, 0.0, 1.0, 1.0},  // no credit for half tempo
      {0.0, 200.0, 0.5, 8, 1.0, 1.0, 1.0},     // no query tempo: every tempo fits
      {120.0, 120.0, 0.45, 8, 1.0, 1.0, 1.0},  // energy ratio 0.9
      {120.0, 120.0, 0.25, 8, 1.0, 0.5 / 0.85, 1.0}, {120.0, 120.0, 0.0, 8, 1.0, 1e-9 / 0.5 / 0.85, 1.0},
      {120.0, 120.0, 0.5, 16, 1.0, 1.0, 0.5},        {120.0, 120.0, 0.5, 32, 1.0, 1.0, 0.0},
  };
  for (const auto& c : cases) {
    const auto s = score_section_match(verse8, c.query_bpm, kCMajor, section(SectionKind::Verse, c.bars, c.energy),
                                       c.candidate_bpm, kCMajor);
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(s->bpm_score, c.bpm, 1e-12) << c.candidate_bpm;
    // For silent candidates the expected score is about 2.4e-9, from a floor of 1e-9 on the
    // energy. The tolerance is tight enough to tell that from a plain 0.
    EXPECT_NEAR(s->energy_score, c.energy_score, 1e-12) << c.energy;
    EXPECT_NEAR(s->duration_score, c.duration, 1e-12) << c.bars;
  }
}

// Everything but the kind is equal, and the result is no scores at all, not a set of zeros.
TEST(SectionScore, KindsMustAgree) {
  EXPECT_FALSE(score_section_match(section(SectionKind::Verse, 8, 0.5), 120.0, kCMajor,
                                   section(SectionKind::Chorus, 8, 0.5), 120.0, kCMajor)
                   .has_value());
}

// One step round the wheel with the same letter scores 0.75, the same number with the other letter
// 0.4, and the remaining unequal pairs here 0.2, including the diagonal 8A to 9B. The wheel wraps:
// 12B and 1B are neighbours although their numbers differ by 11.
TEST(SectionScore, KeyProximityOnTheCamelotWheel) {
  using key::Mode;
  using key::PitchClass;
  const struct {
    key::KeyResult a, b;
    double score;
  } cases[] = {
      {key_of(PitchClass::A, Mode::Minor), key_of(PitchClass::E, Mode::Minor), 0.75},  // 8A, 9A
      {key_of(PitchClass::E, Mode::Major), key_of(PitchClass::Db, Mode::Minor), 0.4},  // 12B, 12A
      {key_of(PitchClass::E, Mode::Major), key_of(PitchClass::B, Mode::Major), 0.75},  // 12B, 1B
      {key_of(PitchClass::A, Mode::Minor), key_of(PitchClass::C, Mode::Major), 0.4},   // 8A, 8B
      {key_of(PitchClass::A, Mode::Minor), key_of(PitchClass::B, Mode::Minor), 0.2},   // 8A, 10A
      {key_of(PitchClass::A, Mode::Minor), key_of(PitchClass::G, Mode::Major), 0.2},   // 8A, 9B
      {key_of(PitchClass::D, Mode::Minor), key_of(PitchClass::D, Mode::Minor), 1.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(score_key_proximity(c.a, c.b), c.score) << c.a.camelot() << " " << c.b.camelot();
}

// The ranking tests query section 1, the chorus, which spans bars 8 to 24 and so 16 to 48 s. No
// audio is set, because the ranking needs only tempo, key and sections.
SongAnalysis query_song() {
  SongAnalysis song;
  song.bpm = 120.0;
  song.key = kCMajor;
  song.sections = {section(SectionKind::Intro, 8, 0.2), section(SectionKind::Chorus, 16, 0.6, 8)};
  return song;
}

// Pitch and mode are raw numbers here, not enums, so a test can pass values outside the usual
// range, such as 12 and 7.
SongIndex index_of(std::int64_t id, double bpm, std::vector<Section> sections, std::uint8_t pitch = 0,
                   std::uint8_t mode = 0) {
  SongIndex index;
  index.id = id;
  index.bpm_value = bpm;
  index.pitch_class = pitch;
  index.mode = mode;
  index.sections = std::move(sections);
  return index;
}

// The library order is 1, 2, 3 but the expected order is 2, 1, 3, so the result has to be sorted.
// Of the five sections only the three choruses may appear.
TEST(SectionRanking, BestFirstOfTheSameKindOnly) {
  const std::vector<SongIndex> library = {
      index_of(1, 132.0, {section(SectionKind::Chorus, 16, 0.6), section(SectionKind::Verse, 16, 0.6)}),
      index_of(2, 120.0, {section(SectionKind::Intro, 8, 0.2), section(SectionKind::Chorus, 16, 0.6)}),
      // Pitch class 12 is C again; mode 7 is minor: 5A.
      index_of(3, 120.0, {section(SectionKind::Chorus, 16, 0.6)}, 12, 7),
  };
  const auto matches = find_best_section_matches_library(query_song(), 1, library, 10);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].song_id, 2);
  // The index counts within the song's whole section list: the intro before the chorus is skipped
  // as a match but still counted.
  EXPECT_EQ(matches[0].section_index, 1u);
  EXPECT_DOUBLE_EQ(matches[0].total_score, 1.0);
  EXPECT_EQ(matches[1].song_id, 1);  // 0.3 × 0.5 + 0.2 + 0.3 + 0.2
  EXPECT_NEAR(matches[1].total_score, 0.85, 1e-12);
  EXPECT_EQ(matches[2].song_id, 3);  // 8B against 5A: 0.3 + 0.2 × 0.2 + 0.3 + 0.2
  EXPECT_NEAR(matches[2].total_score, 0.84, 1e-12);
  for (const auto& m : matches) EXPECT_EQ(m.kind, SectionKind::Chorus);
  // These times belong to the library song's section; the query's own chorus starts at 16 s.
  EXPECT_DOUBLE_EQ(matches[0].time_start_secs, 0.0);
  EXPECT_DOUBLE_EQ(matches[0].time_end_secs, 32.0);
}

// All three totals are equal. Song 5 stands before song 4 in the library, so breaking ties by id
// would fail here.
TEST(SectionRanking, TiesKeepLibraryThenSectionOrder) {
  const Section chorus = section(SectionKind::Chorus, 16, 0.6);
  const std::vector<SongIndex> library = {index_of(5, 120.0, {chorus, chorus}), index_of(4, 120.0, {chorus})};
  const auto matches = find_best_section_matches_library(query_song(), 1, library, 10);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].song_id, 5);
  EXPECT_EQ(matches[0].section_index, 0u);
  EXPECT_EQ(matches[1].song_id, 5);
  EXPECT_EQ(matches[1].section_index, 1u);
  EXPECT_EQ(matches[2].song_id, 4);
}

// A NaN tempo makes the total NaN, which compares false with every number, so a bare comparison of
// totals would not give the sort a consistent order. NaN entries must go behind all real totals
// and keep library order among themselves, here 1 before 3.
TEST(SectionRanking, NanTotalsSortLast) {
  const Section chorus = section(SectionKind::Chorus, 16, 0.6);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<SongIndex> library = {index_of(1, nan, {chorus}), index_of(2, 132.0, {chorus}),
                                          index_of(3, nan, {chorus}), index_of(4, 120.0, {chorus})};
  const auto matches = find_best_section_matches_library(query_song(), 1, library, 10);
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0].song_id, 4);
  EXPECT_EQ(matches[1].song_id, 2);
  EXPECT_EQ(matches[2].song_id, 1);
  EXPECT_EQ(matches[3].song_id, 3);
}

// The query song has two sections, so 2 is the first index out of range. The last call shows that
// the library does hold a match and that the count caps the result.
TEST(SectionRanking, OutOfRangeOrZeroCountIsEmpty) {
  const std::vector<SongIndex> library = {index_of(1, 120.0, {section(SectionKind::Chorus, 16, 0.6)})};
  EXPECT_TRUE(find_best_section_matches_library(query_song(), 2, library, 10).empty());
  EXPECT_TRUE(find_best_section_matches_library(query_song(), 1, library, 0).empty());
  EXPECT_EQ(find_best_section_matches_library(query_song(), 1, library, 1).size(), 1u);
}

// A is nine semitones above C, so it is stored as pitch class 9, and minor as mode 1. The key's
// own confidence moves to key_confidence, apart from the tempo's. Version 1 is the one the cache
// reader accepts, so an index made this way can be saved and read again.
TEST(SongIndexFromAnalysis, CopiesTempoKeyAndSections) {
  SongAnalysis song = query_song();
  song.bpm_confidence = 0.7;
  song.key = key_of(key::PitchClass::A, key::Mode::Minor);
  song.key.confidence = 0.9;
  const SongIndex index = SongIndex::from_analysis(42, song);
  EXPECT_EQ(index.id, 42);
  EXPECT_EQ(index.schema_version, 1u);
  EXPECT_EQ(index.bpm_value, 120.0);
  EXPECT_EQ(index.bpm_confidence, 0.7);
  EXPECT_EQ(index.pitch_class, 9);
  EXPECT_EQ(index.mode, 1);
  EXPECT_EQ(index.key_confidence, 0.9);
  EXPECT_EQ(index.sections.size(), 2u);
}

}  // namespace
}  // namespace engine::section_match
