#include "engine/analysis/demucs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/analysis/worker_budget.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "tests/support/file_contents.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stem_separator.h"

namespace engine::demucs {
namespace {

namespace fs = std::filesystem;
using testsupport::file_contents;
using testsupport::read_lines;
using testsupport::ScopedEnv;

// Missing parent folders are created and an existing file is replaced. The stream is a temporary,
// so it is flushed and closed at the end of the statement, and the bytes are there for whatever
// reads the file next.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The error's text, so that an unexpected success fails the test instead of
// reading an error that is not there.
template <class T>
std::string failure(const std::expected<T, DemucsError>& result) {
  return result ? std::string("(no error)") : result.error().text();
}

// Gives nullopt for a success, which compares unequal to every Kind, so an unexpected success
// fails the comparison instead of reading an absent error.
template <class T>
std::optional<DemucsError::Kind> kind(const std::expected<T, DemucsError>& result) {
  return result ? std::nullopt : std::optional(result.error().kind());
}

// A private cache, home and log, and the stand-in separator named by
// CORVANE_DEMUCS_BIN; no stand-in variable left over from another test.
class Separator : public ::testing::Test {
 protected:
  // Must stay the first member: the initializers below run in declaration order and build their
  // paths from it, and destruction in reverse order keeps it alive until the others are gone.
  platform::ScopedTempDir dir_;
  fs::path bin_ = testsupport::write_stand_in_separator(make(dir_.path() / "bin"));
  fs::path log_ = dir_.path() / "separator.log";
  // The cache root expected under XDG_CACHE_HOME. It is only named here, not created, because one
  // test checks that asking for cache paths leaves it absent.
  fs::path root_ = dir_.path() / "cache" / "corvane" / "demucs";
  fs::path song_ = dir_.path() / "songs" / "track one.mp3";
  ScopedEnv cache_{"XDG_CACHE_HOME", (dir_.path() / "cache").string()};
  ScopedEnv home_{"HOME", make(dir_.path() / "home").string()};
  ScopedEnv bin_env_{"CORVANE_DEMUCS_BIN", bin_.string()};
  ScopedEnv log_env_{"STAND_IN_LOG", log_.string()};
  ScopedEnv help_{"STAND_IN_HELP_STATUS", nullptr};
  ScopedEnv status_{"STAND_IN_STATUS", nullptr};
  ScopedEnv skip_{"STAND_IN_SKIP", nullptr};
  ScopedEnv name_{"STAND_IN_NAME", nullptr};
  ScopedEnv stems_{"STAND_IN_STEMS", nullptr};
  ScopedEnv sleep_{"STAND_IN_SLEEP", nullptr};
  // Being set, this is handed down unchanged and python3 is not needed to find a bundle; the log
  // of a run must show this same value.
  ScopedEnv certificates_{"SSL_CERT_FILE", "/etc/corvane-test-certificates.pem"};
  // A fixed budget makes the thread variables in the log the same on every machine, whatever its
  // number of cores.
  ScopedEnv threads_{"CORVANE_MAX_THREADS", "3"};

  // Returns the folder it creates, so that a member initializer can create and use it in one
  // expression. A folder that already exists is fine.
  static fs::path make(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
  }

  void SetUp() override { write_file(song_, "the song's bytes"); }

  // The input must be readable: the key is dereferenced without a check. The result depends on the
  // contents, so it has to be asked for again after the file changes.
  fs::path key_folder(const fs::path& input) { return root_ / *cache_key(input); }

  // The separator's runs in the log, each as its lines from "run" on.
  std::vector<std::vector<std::string>> runs() {
    std::vector<std::vector<std::string>> out;
    for (const auto& line : read_lines(log_)) {
      if (line == "run") out.emplace_back();
      // Help requests are dropped wherever they occur, as are lines before the first run. A log of
      // "help", "run", "arg --out", "done" gives one run of three lines: "run", "arg --out",
      // "done".
      if (line != "help" && !out.empty()) out.back().push_back(line);
    }
    return out;
  }
};

TEST(DemucsErrorText, EachKindPrintsItsFixedText) {
  struct Case {
    DemucsError error;
    DemucsError::Kind kind;
    std::string text;
  };
  // The detail is left empty for NotAvailable, whose text is complete without one; the other kinds
  // put theirs after a fixed prefix.
  const Case cases[] = {
      {DemucsError(DemucsErrorKind::NotAvailable, {}), DemucsError::Kind::NotAvailable,
       "demucs CLI not on PATH; install with `sudo apt install pipx` and `pipx install demucs`"},
      {DemucsError(DemucsErrorKind::RunFailed, "demucs exited with status 1"), DemucsError::Kind::RunFailed,
       "demucs run failed: demucs exited with status 1"},
      {DemucsError(DemucsErrorKind::InputNotFound, "/music/a b.mp3"), DemucsError::Kind::InputNotFound,
       "input not found: /music/a b.mp3"},
      {DemucsError(DemucsErrorKind::Io, "Permission denied"), DemucsError::Kind::Io, "io: Permission denied"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

TEST_F(Separator, CacheKeyIsTheFirstEightBytesOfTheContentsSha256) {
  // The fixed seed yields the same bytes each time, so a failure can be repeated.
  std::mt19937 random(7);
  std::string big(3 << 20, '\0');  // several reads long
  for (char& c : big) c = static_cast<char>(random());
  // Sizes are 0, 3, 1048580 (1 MiB and four bytes) and 3145728 bytes, covering an empty file, a
  // short one and lengths where a chunked reader could lose its tail.
  const std::string contents[] = {"", "abc", std::string(1 << 20, 'x') + "tail", big};
  for (const auto& bytes : contents) {
    const fs::path file = dir_.path() / "key-input";
    // Each pass overwrites the same path, so a key remembered by path would fail from the second
    // pass on.
    write_file(file, bytes);
    const auto sum = platform::run_process({"sha256sum", file.string()});
    ASSERT_TRUE(sum.has_value() && sum->success());
    const auto key = cache_key(file);
    ASSERT_TRUE(key.has_value());
    // sha256sum prints the digest in hex before the file name, two digits to a byte, so eight
    // bytes are the first 16 characters.
    EXPECT_EQ(*key, sum->stdout_text.substr(0, 16)) << bytes.size() << " bytes";
  }
}

TEST_F(Separator, CachePathsFollowTheContentsNotThePath) {
  const fs::path copy = dir_.path() / "elsewhere" / "renamed.flac";
  write_file(copy, file_contents(song_));
  const fs::path folder = root_ / *cache_key(song_);
  // The copy differs in folder, name and extension but not in bytes, so everything below is asked
  // of the copy and expected in the song's folder.
  EXPECT_EQ(cache_key(copy), cache_key(song_));
  EXPECT_EQ(cached_stem_paths(copy).value().vocals, folder / "vocals.wav");
  EXPECT_EQ(cached_vocals_path(copy), folder / "vocals.wav");
  EXPECT_EQ(cached_stem_paths(copy),
            (StemPaths{folder / "drums.wav", folder / "bass.wav", folder / "vocals.wav", folder / "other.wav"}));
  EXPECT_FALSE(fs::exists(root_));  // naming the paths creates nothing

  // The key needs the contents, so a file that cannot be found fails all three calls, even those
  // that merely name paths.
  const fs::path missing = dir_.path() / "missing.mp3";
  EXPECT_EQ(failure(cache_key(missing)), "input not found: " + missing.string());
  EXPECT_EQ(kind(cached_stem_paths(missing)), DemucsError::Kind::InputNotFound);
  EXPECT_EQ(kind(cached_vocals_path(missing)), DemucsError::Kind::InputNotFound);
}

TEST_F(Separator, WithoutACacheDirTheRootIsOnePrivateFolderPerUserInTheTempDir) {
  // Both variables have to go: with either one left, a regular cache folder could still be
  // derived.
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  ScopedEnv tmp("TMPDIR", dir_.path().string());
  // Someone else holds the shared name; it does not matter to us.
  const fs::path elsewhere = make(dir_.path() / "elsewhere");
  // The link sits at the name without a user id. The check at the end that its target is still
  // empty shows that nothing was written through it.
  fs::create_directory_symlink(elsewhere, dir_.path() / "corvane-demucs");
  const fs::path ours = dir_.path() / ("corvane-demucs-" + std::to_string(::geteuid()));
  EXPECT_EQ(cache_root(), ours);
  struct stat st {};
  // lstat does not follow links, so a symbolic link at this name would fail the directory check
  // even if it pointed to a directory.
  ASSERT_EQ(::lstat(ours.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same folder serves every call, so a separated song is found again.
  const auto vocals = separate_vocals(song_, false);
  ASSERT_TRUE(vocals.has_value()) << vocals.error().text();
  // The file lies at root/key/vocals.wav, so two steps up lead back to the root.
  EXPECT_EQ(vocals->parent_path().parent_path(), ours);
  ::chmod(ours.c_str(), 0755);  // widened by hand: tightened again, still ours
  EXPECT_EQ(cache_root(), ours);
  EXPECT_EQ(separate_vocals(song_, false), vocals);
  EXPECT_EQ(runs().size(), 1u) << "the second call is a cache hit";
  ASSERT_EQ(::lstat(ours.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(Separator, TheProgramIsFoundByVariableThenPathThenFixedPlaces) {
  const fs::path first = make(dir_.path() / "path1");
  const fs::path second = make(dir_.path() / "path2");
  const fs::path local = make(dir_.path() / "home" / ".local" / "bin");
  // These files get no execute permission and are still expected to be found, so the lookup does
  // not depend on that permission.
  for (const auto& f : {second / "demucs", local / "demucs"}) write_file(f, "#!/bin/sh\n");
  make(first / "demucs");  // a folder of that name is passed over
  const std::string path = first.string() + ":" + second.string();
  // An installed copy in one of these system folders could be found before the one under the home
  // folder, so the cases that need those places empty are left out on such a machine.
  const bool machine_has_one =
      fs::exists("/opt/homebrew/bin/demucs") || fs::exists("/usr/local/bin/demucs") || fs::exists("/usr/bin/demucs");

  struct Case {
    const char* variable;
    std::string path;
    std::optional<fs::path> found;
  };
  // The cases go down the search order: the variable wins over PATH, a useless variable falls
  // through to PATH, and a PATH without a matching file falls through to the home folder.
  const Case cases[] = {
      {bin_.c_str(), path, bin_},
      // A folder or a missing file named by the variable is passed over.
      {dir_.path().c_str(), path, second / "demucs"},
      {"/no/such/demucs", path, second / "demucs"},
      {nullptr, path, second / "demucs"},
      {nullptr, first.string(), local / "demucs"},
  };
  for (const auto& c : cases) {
    ScopedEnv variable("CORVANE_DEMUCS_BIN", c.variable);
    ScopedEnv path_env("PATH", c.path);
    if (c.found == local / "demucs" && machine_has_one) continue;
    EXPECT_EQ(demucs_bin(), c.found) << (c.variable ? c.variable : "unset") << " " << c.path;
  }

  fs::remove(local / "demucs");
  ScopedEnv variable("CORVANE_DEMUCS_BIN", nullptr);
  ScopedEnv path_env("PATH", first.string());
  if (!machine_has_one) {
    EXPECT_EQ(demucs_bin(), std::nullopt);
  }
}

TEST_F(Separator, AvailableOnlyWhenHelpSucceeds) {
  EXPECT_TRUE(is_available());
  // Checking availability costs one help request and starts no separation.
  EXPECT_EQ(read_lines(log_), (std::vector<std::string>{"help"}));
  {
    ScopedEnv help("STAND_IN_HELP_STATUS", "1");  // prints its help, then fails
    EXPECT_FALSE(is_available());
  }
  // With the variable unset and a PATH folder that holds no demucs entry, only the fixed places
  // are left to search.
  ScopedEnv variable("CORVANE_DEMUCS_BIN", nullptr);
  ScopedEnv path("PATH", dir_.path().string());
  if (!fs::exists("/usr/bin/demucs") && !fs::exists("/usr/local/bin/demucs")) {
    EXPECT_FALSE(is_available());
  }
}

TEST_F(Separator, TheCommandRunsNicedWithThreadLimitsAndCertificates) {
  const platform::Command command = polite_demucs();
  // The command ends at the program itself; the options, output folder and input seen in the
  // logged runs are added when a separation starts.
  EXPECT_EQ(command.argv, (std::vector<std::string>{"nice", "-n", "10", bin_.string()}));
  for (const char* name : {"OMP_NUM_THREADS", "MKL_NUM_THREADS", "OPENBLAS_NUM_THREADS", "NUMEXPR_NUM_THREADS"}) {
    EXPECT_EQ(command.extra_env.at(name), std::to_string(polite_thread_count())) << name;
  }
  {
    // Surrounding blanks and a plus sign are accepted in the budget, so " +6 " is read as 6.
    ScopedEnv budget("CORVANE_MAX_THREADS", " +6 ");
    EXPECT_EQ(polite_demucs().extra_env.at("NUMEXPR_NUM_THREADS"), "6");
  }
  // The process's own bundle is passed on as it is, not set again.
  EXPECT_FALSE(command.extra_env.contains("SSL_CERT_FILE"));

  // Without one, python3's certifi names the bundle when it exists, else
  // Debian's system bundle when that exists.
  ScopedEnv certificates("SSL_CERT_FILE", nullptr);
  const fs::path fake_bin = make(dir_.path() / "python-bin");
  const fs::path bundle = dir_.path() / "certifi" / "cacert.pem";
  write_file(bundle, "certificates");
  // The fake folder comes first so that its python3 hides an installed one, while the system
  // folders stay reachable for other tools.
  ScopedEnv path("PATH", fake_bin.string() + ":/usr/bin:/bin");
  struct Case {
    std::string python;
    std::optional<std::string> expected;
  };
  const std::string system_bundle = "/etc/ssl/certs/ca-certificates.crt";
  const std::optional<std::string> fallback =
      fs::exists(system_bundle) ? std::optional<std::string>(system_bundle) : std::nullopt;
  // In order: a path wrapped in blanks and a newline is trimmed and used; a path to no file, empty
  // output, and a good path followed by exit status 1 each lead to the fallback. Output therefore
  // counts only if the script succeeds and the file exists.
  const Case cases[] = {
      {"printf '  " + bundle.string() + "\\n'", bundle.string()},
      {"printf '" + (dir_.path() / "none.pem").string() + "'", fallback},
      {"printf ''", fallback},
      {"printf '" + bundle.string() + "'; exit 1", fallback},
  };
  for (const auto& c : cases) {
    write_file(fake_bin / "python3", "#!/bin/sh\n" + c.python + "\n");
    ::chmod((fake_bin / "python3").c_str(), 0755);
    // The command is built anew for each case, so the answer must follow the script just written
    // and not one kept from an earlier call.
    const auto env = polite_demucs().extra_env;
    const auto it = env.find("SSL_CERT_FILE");
    // An absent variable becomes nullopt, so on a machine without the system bundle the last three
    // cases require the variable to be left out, not set to an empty string.
    EXPECT_EQ(it == env.end() ? std::nullopt : std::optional<std::string>(it->second), c.expected) << c.python;
  }
}

TEST_F(Separator, FourStemsRunOnceWithTheExactCommandLineThenComeFromTheCache) {
  const fs::path folder = key_folder(song_);
  const auto stems = separate_to_stems(song_, false);
  ASSERT_TRUE(stems.has_value()) << stems.error().text();
  EXPECT_EQ(*stems, *cached_stem_paths(song_));
  EXPECT_EQ(file_contents(stems->drums), "drums of track one.mp3\n");
  EXPECT_EQ(file_contents(stems->other), "other of track one.mp3\n");
  // The separator writes into a subfolder; once the stems have been moved up into the key's
  // folder, that subfolder is removed.
  EXPECT_FALSE(fs::exists(folder / "htdemucs"));

  errno = 0;
  // nice adds 10 to the niceness inherited from this process, and the system stops at 19: starting
  // from 0 gives 10, starting from 12 gives 19.
  const int niceness = std::min(::getpriority(PRIO_PROCESS, 0) + 10, 19);
  const std::string budget = "3";  // CORVANE_MAX_THREADS
  const auto all = runs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], (std::vector<std::string>{"run", "arg --out", "arg " + folder.string(), "arg " + song_.string(),
                                              "nice " + std::to_string(niceness), "env OMP_NUM_THREADS=" + budget,
                                              "env MKL_NUM_THREADS=" + budget, "env OPENBLAS_NUM_THREADS=" + budget,
                                              "env NUMEXPR_NUM_THREADS=" + budget,
                                              "env SSL_CERT_FILE=/etc/corvane-test-certificates.pem", "done"}));

  // With the old log gone, whatever is found afterwards must come from the second call.
  fs::remove(log_);
  EXPECT_EQ(separate_to_stems(song_, false), stems);
  EXPECT_EQ(read_lines(log_), std::vector<std::string>{});  // neither a run nor a help request
}

TEST_F(Separator, TwoStemsKeepOnlyTheVocals) {
  const fs::path folder = key_folder(song_);
  const auto vocals = separate_vocals(song_, false);
  ASSERT_TRUE(vocals.has_value()) << vocals.error().text();
  EXPECT_EQ(*vocals, folder / "vocals.wav");
  EXPECT_EQ(file_contents(*vocals), "vocals of track one.mp3\n");
  EXPECT_FALSE(fs::exists(folder / "htdemucs"));  // the other stem went with it
  // The empty braces stand for the end iterator. The folder must hold this one file and nothing
  // else, so any lock or temporary file kept inside it would fail the test.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), {}), std::vector<fs::path>{folder / "vocals.wav"});
  const auto all = runs();
  ASSERT_EQ(all.size(), 1u);
  // The first five lines hold the arguments; the niceness and environment lines after them are
  // compared in the four-stem test.
  EXPECT_EQ(std::vector<std::string>(all[0].begin(), all[0].begin() + 5),
            (std::vector<std::string>{"run", "arg --two-stems=vocals", "arg --out", "arg " + folder.string(),
                                      "arg " + song_.string()}));

  // Four stems later: a fresh run whose vocals replace the two-stem ones.
  ASSERT_TRUE(separate_to_stems(song_, false).has_value());
  // The vocals alone do not satisfy a four-stem request, so it counts as a miss and starts the
  // second run.
  EXPECT_EQ(runs().size(), 2u);
}

TEST_F(Separator, AnEmptyCachedFileOrForceRunsAgain) {
  ASSERT_TRUE(separate_vocals(song_, false).has_value());
  ASSERT_TRUE(separate_to_stems(song_, false).has_value());
  ASSERT_EQ(runs().size(), 2u);

  // Opening with trunc leaves the file in place with zero bytes. An empty stem counts as missing,
  // so one such file makes the whole four-stem set run again.
  std::ofstream(key_folder(song_) / "bass.wav", std::ios::trunc);
  ASSERT_TRUE(separate_to_stems(song_, false).has_value());
  EXPECT_EQ(runs().size(), 3u);
  EXPECT_EQ(file_contents(key_folder(song_) / "bass.wav"), "bass of track one.mp3\n");

  // A vocals request depends on vocals.wav, so the three intact stems beside it do not prevent a
  // run.
  std::ofstream(key_folder(song_) / "vocals.wav", std::ios::trunc);
  ASSERT_TRUE(separate_vocals(song_, false).has_value());
  EXPECT_EQ(runs().size(), 4u);

  ASSERT_TRUE(separate_vocals(song_, true).has_value());
  ASSERT_TRUE(separate_to_stems(song_, true).has_value());
  // Every stem was cached and not empty at this point, so the two runs on top of the four come
  // from force alone.
  EXPECT_EQ(runs().size(), 6u);
}

TEST_F(Separator, FailuresOfTheRunAreReportedWithTheirCause) {
  const fs::path produced = key_folder(song_) / "htdemucs" / "track one";
  struct Case {
    const char* variable;
    const char* value;
    bool four;
    std::string text;
  };
  // The order matters, because all cases share one key folder and no cleanup happens between them.
  // The case skipping bass leaves an other.wav in the separator's folder, which the last case then
  // has to ignore.
  const Case cases[] = {
      {"STAND_IN_STATUS", "3", true, "demucs run failed: demucs exited with status 3"},
      {"STAND_IN_STATUS", "1", false, "demucs run failed: demucs exited with status 1"},
      {"STAND_IN_SKIP", "vocals", false,
       "demucs run failed: demucs ran but vocals.wav not at " + (produced / "vocals.wav").string()},
      {"STAND_IN_SKIP", "bass", true,
       "demucs run failed: demucs ran but " + (produced / "bass.wav").string() + " not produced"},
      // The run before this one left its other.wav behind; it is not taken.
      {"STAND_IN_SKIP", "other", true,
       "demucs run failed: demucs ran but " + (produced / "other.wav").string() + " not produced"},
  };
  for (const auto& c : cases) {
    ScopedEnv steer(c.variable, c.value);
    const std::string text = c.four ? failure(separate_to_stems(song_, false)) : failure(separate_vocals(song_, false));
    EXPECT_EQ(text, c.text);
  }
  // The stems moved before the failure stay moved, and the separator's
  // folder stays too.
  EXPECT_TRUE(fs::exists(key_folder(song_) / "drums.wav"));
  EXPECT_TRUE(fs::exists(key_folder(song_) / "vocals.wav"));
  EXPECT_TRUE(fs::is_directory(produced));

  // The separator is named by its full path, so it still counts as available; it is nice that
  // cannot be found on this PATH. Force rules out an answer from the cache.
  ScopedEnv no_nice("PATH", dir_.path().string());
  EXPECT_EQ(failure(separate_to_stems(song_, true)), "demucs run failed: nice: No such file or directory");
}

TEST_F(Separator, AMissingInputIsNamedUnlessTheSeparatorIsMissingToo) {
  const fs::path missing = dir_.path() / "missing.mp3";
  EXPECT_EQ(failure(separate_to_stems(missing, false)), "input not found: " + missing.string());
  EXPECT_EQ(failure(separate_vocals(missing, false)), "input not found: " + missing.string());
  // A folder exists but has no contents to separate, so it is reported like a missing file.
  EXPECT_EQ(kind(separate_to_stems(dir_.path(), false)), DemucsError::Kind::InputNotFound);

  ScopedEnv unavailable("STAND_IN_HELP_STATUS", "1");
  // When both are missing, the separator is reported first: installing it is needed whatever the
  // input is.
  EXPECT_EQ(kind(separate_to_stems(missing, false)), DemucsError::Kind::NotAvailable);
  EXPECT_EQ(kind(separate_vocals(missing, false)), DemucsError::Kind::NotAvailable);
  EXPECT_EQ(kind(separate_vocals(song_, false)), DemucsError::Kind::NotAvailable);
  // Both kinds of failure are found before a separation starts, so the log may hold help requests
  // but no run.
  EXPECT_TRUE(runs().empty());
}

TEST_F(Separator, StemsAreLookedForUnderTheNameWithoutItsLastExtension) {
  struct Case {
    std::string file;
    std::string folder;
  };
  // Only the last extension is dropped, so "my.song.mp3" gives "my.song". A name that is not valid
  // UTF-8 is looked for under the fixed name "input".
  const Case cases[] = {
      {"my.song.mp3", "my.song"}, {"no extension", "no extension"}, {"\xff\xfe.wav", "input"},  // not UTF-8
  };
  for (const auto& c : cases) {
    const fs::path input = dir_.path() / "names" / c.file;
    // The file's own name serves as its contents, which gives each case a key of its own; with
    // equal bytes the later cases would be cache hits and test nothing.
    write_file(input, c.file);
    ScopedEnv name("STAND_IN_NAME", c.folder);
    const auto stems = separate_to_stems(input, false);
    // The streamed message is evaluated only when the check fails, so reading the error here never
    // happens on a success.
    EXPECT_TRUE(stems.has_value()) << c.file << ": " << stems.error().text();
  }
}

TEST_F(Separator, ARelativeInputStartingWithADashReachesTheSeparatorAsAPath) {
  const fs::path songs = song_.parent_path();
  write_file(songs / "-x.mp3", "dash");
  const fs::path previous = fs::current_path();
  // The relative name resolves only from this folder. The working directory is shared by the
  // process, so it is put back before the first ASSERT, which could leave the test early.
  fs::current_path(songs);
  const auto stems = separate_to_stems("-x.mp3", false);
  fs::current_path(previous);
  ASSERT_TRUE(stems.has_value()) << stems.error().text();
  ASSERT_EQ(runs().size(), 1u);
  // The lines are "run", "arg --out", the output folder and then the input, hence index 3. As a
  // full path the name no longer starts with a dash and cannot be taken for an option.
  EXPECT_EQ(runs()[0][3], "arg " + (songs / "-x.mp3").string());
}

TEST_F(Separator, SeparationsOfOneContentTakeTurnsAndTheSecondUsesTheFirstsStems) {
  const fs::path copy = dir_.path() / "copy" / "same bytes.wav";
  write_file(copy, file_contents(song_));
  // The delay keeps the first run going long enough for the other thread to arrive while it is
  // still at work.
  ScopedEnv slow("STAND_IN_SLEEP", "0.3");
  // Both results start as errors, so a thread that stored nothing would fail the checks below.
  std::expected<StemPaths, DemucsError> first = std::unexpected(DemucsError(DemucsErrorKind::NotAvailable, {}));
  std::expected<StemPaths, DemucsError> second = first;
  // Each thread writes its own variable, and both are joined before either is read, so the results
  // need no lock.
  std::thread a([&] { first = separate_to_stems(song_, false); });
  std::thread b([&] { second = separate_to_stems(copy, false); });
  a.join();
  b.join();
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(*first, *second);
  // Either thread may get the first turn, so the log is checked for the number of runs and not for
  // which file was passed.
  EXPECT_EQ(runs().size(), 1u);
  for (const auto& stem : {first->drums, first->bass, first->vocals, first->other}) {
    EXPECT_GT(fs::file_size(stem), 0u) << stem;
  }
}

TEST_F(Separator, CachedStemsServeWithoutTheSeparator) {
  ASSERT_TRUE(separate_to_stems(song_, false).has_value());
  ASSERT_TRUE(separate_vocals(song_, false).has_value());
  fs::remove(log_);
  fs::remove(bin_);  // uninstalled
  ScopedEnv path("PATH", dir_.path().string());
  EXPECT_EQ(separate_to_stems(song_, false), cached_stem_paths(song_));
  EXPECT_EQ(separate_vocals(song_, false), cached_stem_paths(song_).value().vocals);
  EXPECT_EQ(separate_vocals(song_, false), cached_vocals_path(song_));
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(Separator, TheTryFormsPrintFailuresButNotAMissingSeparator) {
  {
    ScopedEnv fail("STAND_IN_STATUS", "4");
    // Only one stderr capture may be active at a time; GetCapturedStderr ends it, so the next
    // block can start its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(try_separate_to_stems(song_), std::nullopt);
    EXPECT_EQ(try_separate_vocals(song_), std::nullopt);
    // The two forms use different prefixes, so a log reader can tell which request failed; the
    // rest is the error's own text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[demucs] 4-stem separation failed: demucs run failed: demucs exited with status 4\n"
              "[demucs] separation failed: demucs run failed: demucs exited with status 4\n");
  }
  {
    ScopedEnv unavailable("STAND_IN_HELP_STATUS", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(try_separate_to_stems(song_), std::nullopt);
    EXPECT_EQ(try_separate_vocals(song_), std::nullopt);
    // A machine without the separator is an expected state, so both calls return nullopt and print
    // nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(try_separate_to_stems(song_), cached_stem_paths(song_).value());
  EXPECT_EQ(try_separate_vocals(song_), cached_stem_paths(song_).value().vocals);
}

}  // namespace
}  // namespace engine::demucs
