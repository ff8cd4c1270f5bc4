// Several handles on one file, used from several threads at once, as the
// commands, the watch folder and the imports do: every operation succeeds,
// nothing is lost, and the file stays intact.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/library/library.h"
#include "tests/support/library_db.h"

namespace desktop {
namespace {

using testsupport::LibraryDb;
using testsupport::raw_column;

// Runs four threads against one database file, each through a handle of its own, and mixes adding
// songs, storing lyrics, listing and matching. A thread keeps what it stored in a private map and
// merges it into a shared one at the end, under the mutex that also guards the failure list. After
// the join, the main thread reads the songs and words back through the fixture's handle and
// compares them with that map, then has SQLite check the file.
constexpr int kThreads = 4;
constexpr int kOpsPerThread = 50;
constexpr int kWordsPerSong = 20;

TEST(LibraryConcurrency, ParallelWritersAndReadersLoseNothing) {
  LibraryDb db;
  std::mutex mutex;
  std::vector<std::string> failures;
  std::map<std::int64_t, std::vector<TimestampedWordData>> stored;  // song id -> its words

  // Returning through fail skips the merge below, so the failure list has to be checked before the
  // stored words are compared.
  auto worker = [&](int t) {
    auto fail = [&](const std::string& what) {
      std::lock_guard lock(mutex);
      failures.push_back("thread " + std::to_string(t) + ": " + what);
    };
    // Each thread opens its own handle, as the watch folder does.
    auto library = SongLibrary::open(db.path());
    if (!library) return fail(library.error());
    std::int64_t last = -1;
    std::map<std::int64_t, std::vector<TimestampedWordData>> mine;
    for (int i = 0; i < kOpsPerThread; ++i) {
      switch (i % 5) {
        // Case 0 sets the song id that the next four steps use, so the order of the cases matters.
        case 0: {
          auto id = library->ghost_add_sample("/t" + std::to_string(t) + "/" + std::to_string(i), "s", 1.0, 2);
          if (!id) return fail(id.error());
          last = *id;
          break;
        }
        case 1: {
          std::vector<std::string> texts;
          for (int w = 0; w < kWordsPerSong; ++w) texts.push_back(w % 2 ? "night" : "word" + std::to_string(i + t));
          const auto words = testsupport::words_at_seconds(texts);
          if (auto done = library->store_lyrics(last, words); !done) return fail(done.error());
          mine[last] = words;
          break;
        }
        case 2:
          if (auto songs = library->list_songs(); !songs) return fail(songs.error());
          break;
        case 3:
          if (auto matches = library->find_word_matches(last); !matches) return fail(matches.error());
          if (auto rhymes = library->find_songs_with_rhyme_matches(last); !rhymes) return fail(rhymes.error());
          break;
        case 4:
          if (auto words = library->get_lyrics(last); !words) return fail(words.error());
          if (auto hits = library->find_rhyme_matches("light", last, 40); !hits) return fail(hits.error());
          break;
      }
    }
    std::lock_guard lock(mutex);
    // merge leaves an id that is already present behind, so two threads given the same id would
    // show up as a size mismatch below.
    stored.merge(mine);
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(failures.empty()) << failures.front();

  auto songs = db.library().list_songs();
  ASSERT_TRUE(songs.has_value());
  // One step in five adds a song: 4 × 50 / 5 = 40.
  EXPECT_EQ(songs->size(), static_cast<std::size_t>(kThreads * kOpsPerThread / 5));
  ASSERT_EQ(stored.size(), songs->size());
  for (const auto& [id, words] : stored) {
    auto back = db.library().get_lyrics(id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, words) << id;
  }
  EXPECT_EQ(raw_column(db.path(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(raw_column(db.path(), "PRAGMA foreign_key_check").empty());
}

}  // namespace
}  // namespace desktop
