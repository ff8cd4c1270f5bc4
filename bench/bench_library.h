// A generated song library for the library benchmarks: songs of sung-like
// lyrics whose words follow a Zipf law over a 5,000-word vocabulary, the
// stop words most common, written straight into the tables (the same rows
// add_song and store_lyrics would write) in one transaction.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kVocabulary = 5000;

// The vocabulary: 33 stop words, then pronounceable words, then compounds.
std::vector<std::string> vocabulary();

// Adds songs songs of words_per_song words each to the up-to-date library
// file at db_path; song s (from 0, oldest first) is stored under
// path_of(s), with ids rising from 1 on an empty file.  Words start every
// 0.6 s.  The program exits on any database failure.
void fill_library(const std::string& db_path, int songs, int words_per_song,
                  const std::function<std::string(int)>& path_of);

// Runs sql on a plain connection to db_path; the program exits when it fails.
void exec_sql(const std::string& db_path, const std::string& sql);

}  // namespace bench
