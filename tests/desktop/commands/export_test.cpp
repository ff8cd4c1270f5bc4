// The preview and export files of the last crossfade: the preview's samples
// and its replacement whole, the WAV export's paths, and the MP3 export's
// encoder search, command line, private scratch files and exit statuses, its
// target replaced whole or not at all (failed encodes, a full disk, a link
// or FIFO at the target, the program killed mid-encode), with a stand-in
// encoder that logs its calls and with the real one, and its answer when no
// encoder can be found at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "desktop/commands/exports.h"
#include "engine/mixing/wav_stereo.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/file_faults.h"
#include "tests/support/private_mounts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"
#include "tests/support/stem_separator.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using desktop::commands::preview_sample;
using engine::crossfade::CrossfadeResult;
using testsupport::ScopedEnv;

std::string path_args(const fs::path& path) { return Json{{"path", path.string()}}.dump(); }

CrossfadeResult crossfade(std::vector<float> left, std::vector<float> right, std::uint32_t rate) {
  CrossfadeResult r;
  r.left = std::move(left);
  r.right = std::move(right);
  r.sample_rate = rate;
  return r;
}

// A second of a tone, different for each seed.
CrossfadeResult tone(int seed) {
  std::vector<float> l(8000), r(8000);
  for (std::size_t i = 0; i < l.size(); ++i) {
    l[i] = 0.5f * static_cast<float>(std::sin(0.01 * seed * static_cast<double>(i)));
    r[i] = -l[i];
  }
  return crossfade(l, r, 8000);
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Preview, SamplesAreScaledClampedAndTruncated) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const Case cases[] = {{1.0f, 32767},
                        {-1.0f, -32767},
                        {0.5f, 16383},
                        {2.0f, 32767},
                        {-2.0f, -32768},
                        {0.0f, 0},
                        {-0.5f, -16383},
                        {1e-5f, 0},
                        {-1.00004f, -32768},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 32767},
                        {-std::numeric_limits<float>::infinity(), -32768}};
  for (const auto& c : cases) EXPECT_EQ(preview_sample(c.in), c.out) << c.in;
}

class PreviewFile : public ::testing::Test {
 protected:
  platform::ScopedTempDir home_;
  ScopedEnv data_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  CommandHost host_{std::nullopt};
  fs::path preview_ = home_.path() / "data" / "com.corvane.app" / "temp" / "preview.wav";

  void keep(CrossfadeResult r) { desktop::commands::store_crossfade(host_.state(), std::move(r)); }
};

TEST_F(PreviewFile, HoldsTheShorterChannelsFramesAtTheCrossfadesRate) {
  keep(crossfade({1.0f, -1.0f, 0.5f, 2.0f, -2.0f, 0.25f}, {0.0f, 0.5f, -0.5f, 1.0f, -1.0f}, 48000));
  EXPECT_EQ(shown(call(host_, "get_crossfade_audio")), "\"" + preview_.string() + "\"");
  const auto p = testsupport::ffprobe_stream(preview_);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->codec, "pcm_s16le");
  EXPECT_EQ(p->channels, 2);
  EXPECT_EQ(p->sample_rate, 48000u);
  EXPECT_EQ(p->frames, 5);
  // The samples, interleaved left then right, after the 44-byte header.
  const std::string bytes = contents(preview_);
  ASSERT_EQ(bytes.size(), 44u + 5 * 4);
  std::vector<std::int16_t> samples(10);
  std::memcpy(samples.data(), bytes.data() + 44, 20);
  EXPECT_EQ(samples, (std::vector<std::int16_t>{32767, 0, -32767, 16383, 16383, -16383, 32767, 32767, -32768, -32767}));
}

TEST_F(PreviewFile, IsReplacedWholeNeverRewrittenInPlace) {
  keep(tone(1));
  ASSERT_TRUE(call(host_, "get_crossfade_audio"));
  const std::string first = contents(preview_);
  // A player still reading the first preview...
  const int reader = ::open(preview_.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  keep(tone(2));
  ASSERT_TRUE(call(host_, "get_crossfade_audio"));
  // ... goes on reading it whole, while the path holds the new one.
  std::string seen(first.size() + 1, '\0');
  EXPECT_EQ(::pread(reader, seen.data(), seen.size(), 0), static_cast<ssize_t>(first.size()));
  seen.resize(first.size());
  ::close(reader);
  EXPECT_EQ(seen, first);
  EXPECT_NE(contents(preview_), first);
  // Nothing but the preview is left in its folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(preview_.parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"preview.wav"});
}

TEST_F(PreviewFile, WithoutADataDirItGoesToAPrivateFolderOfTheTempDir) {
  ScopedEnv no_data{"XDG_DATA_HOME", nullptr};
  ScopedEnv no_home{"HOME", nullptr};
  ScopedEnv tmp{"TMPDIR", home_.path().string()};
  keep(tone(1));
  const Answer path = call(host_, "get_crossfade_audio");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->get<std::string>(), (home_.path() / "corvane" / "preview.wav").string());
  struct stat st {};
  ASSERT_EQ(::stat((home_.path() / "corvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link in its place, which anyone could have planted there, is not
  // followed: the preview goes to a new private folder.
  fs::remove_all(home_.path() / "corvane");
  fs::create_directory(home_.path() / "elsewhere");
  fs::create_directory_symlink(home_.path() / "elsewhere", home_.path() / "corvane");
  const Answer other = call(host_, "get_crossfade_audio");
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(fs::path(other->get<std::string>()).parent_path(), home_.path() / "corvane");
  EXPECT_TRUE(fs::exists(other->get<std::string>()));
  EXPECT_TRUE(fs::is_empty(home_.path() / "elsewhere"));
}

TEST_F(PreviewFile, WavExportPathsAreUsedAsGiven) {
  keep(tone(3));
  // A relative path lands in the working folder and is answered unchanged.
  const fs::path cwd = fs::current_path();
  fs::current_path(home_.path());
  const Answer relative = call(host_, "export_audio", path_args("take one"));
  fs::current_path(cwd);
  EXPECT_EQ(shown(relative), "\"Saved to take one\"");
  const auto w = testsupport::ffprobe_stream(home_.path() / "take one");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->codec, "pcm_f32le");
  EXPECT_EQ(w->frames, 8000);
  // No folder is made for it.
  const Answer missing = call(host_, "export_audio", path_args(home_.path() / "nowhere" / "x.wav"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Export error: ", 0), 0u) << missing.error();
  EXPECT_FALSE(fs::exists(home_.path() / "nowhere"));
}

// A stand-in encoder: "-version" succeeds; an encode logs its arguments, the
// mode of its input and its process id, waits FFMPEG_SLEEP seconds, copies
// the input to the output (its "file:" taken off) and exits with
// FFMPEG_STATUS.  With FFMPEG_ERROR set it does what the real encoder does
// when its disk is full: writes that line to standard error, leaves a cut
// off output and exits 0.  With FFMPEG_DOUBLE set it lifts any file size
// limit and writes the input twice.
fs::path write_stand_in_encoder(const fs::path& folder) {
  const fs::path bin = folder / "ffmpeg";
  std::ofstream(bin) << R"(#!/bin/sh
[ "$1" = "-version" ] && exit 0
echo "$*" >> "$FFMPEG_LOG"
for arg in "$@"; do
  [ "$previous" = "-i" ] && input="$arg"
  previous="$arg"
done
/usr/bin/stat -c 'mode %a' "$input" >> "$FFMPEG_LOG"
echo $$ > "$FFMPEG_LOG.pid"
[ -n "$FFMPEG_SLEEP" ] && /bin/sleep "$FFMPEG_SLEEP"
if [ -n "$FFMPEG_DOUBLE" ]; then
  ulimit -f unlimited
  /bin/cat "$input" "$input" > "${previous#file:}"
  exit 0
fi
if [ -n "$FFMPEG_ERROR" ]; then
  /usr/bin/head -c 100 "$input" > "${previous#file:}"
  echo "$FFMPEG_ERROR" >&2
  exit 0
fi
/bin/cp "$input" "${previous#file:}" || exit 3
exit "${FFMPEG_STATUS:-0}"
)";
  fs::permissions(bin, fs::perms::owner_all);
  return bin;
}

class Mp3Export : public ::testing::Test {
 protected:
  platform::ScopedTempDir home_;
  fs::path bin_folder_ = home_.path() / "bin";
  fs::path tmp_ = home_.path() / "tmp";
  fs::path log_ = home_.path() / "encoder.log";
  ScopedEnv tmp_env_{"TMPDIR", tmp_.string()};
  ScopedEnv log_env_{"FFMPEG_LOG", log_.string()};
  ScopedEnv status_{"FFMPEG_STATUS", nullptr};
  ScopedEnv sleep_{"FFMPEG_SLEEP", nullptr};
  ScopedEnv error_{"FFMPEG_ERROR", nullptr};
  ScopedEnv double_{"FFMPEG_DOUBLE", nullptr};
  std::optional<ScopedEnv> path_;
  CommandHost host_{std::nullopt};

  void SetUp() override {
    fs::create_directories(bin_folder_);
    fs::create_directories(tmp_);
  }
  void use_stand_in() {
    write_stand_in_encoder(bin_folder_);
    path_.emplace("PATH", bin_folder_.string() + ":/usr/bin:/bin");
  }
  void keep(CrossfadeResult r) { desktop::commands::store_crossfade(host_.state(), std::move(r)); }
  // The crossfade as the export writes its temporary WAV.
  std::string as_wav(const CrossfadeResult& r) {
    const fs::path ref = home_.path() / "reference.wav";
    EXPECT_TRUE(engine::crossfade::write_wav_stereo(ref, r.left, r.right, r.sample_rate));
    return contents(ref);
  }
};

TEST_F(Mp3Export, TheEncoderWritesIntoAPrivateFolderWhoseResultReplacesTheTarget) {
  use_stand_in();
  keep(tone(1));
  const fs::path out = home_.path() / "out.mp3";
  std::ofstream(out) << "last week's mix";
  EXPECT_EQ(shown(call(host_, "export_mp3", path_args(out))), "\"Saved to " + out.string() + "\"");
  const auto log = testsupport::read_lines(log_);
  ASSERT_EQ(log.size(), 2u);
  const std::string prefix = "-v error -y -i " + tmp_.string() + "/corvane-export-";
  ASSERT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
  const std::string wav = log[0].substr(15, log[0].find(' ', 15) - 15);
  EXPECT_EQ(fs::path(wav).filename(), "corvane-export-" + std::to_string(::getpid()) + ".wav");
  // The encoder's output is a file of the same private folder, not the target.
  EXPECT_EQ(log[0].substr(15 + wav.size()),
            " -codec:a libmp3lame -q:a 2 file:" + (fs::path(wav).parent_path() / "encoded.mp3").string());
  EXPECT_EQ(log[1], "mode 600");
  EXPECT_EQ(contents(out), as_wav(tone(1)));  // the encoder read the crossfade
  EXPECT_TRUE(fs::is_empty(tmp_));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home_.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"bin", "encoder.log", "encoder.log.pid", "out.mp3", "reference.wav", "tmp"}));
}

// A failed encode, also one that the encoder answers with 0 after a failed
// write, leaves the target as it was.
TEST_F(Mp3Export, AFailedEncodeLeavesTheTargetAsItWas) {
  use_stand_in();
  keep(tone(1));
  const fs::path out = home_.path() / "out.mp3";
  std::ofstream(out) << "last week's mix";
  for (const auto& [variable, value] :
       {std::pair{"FFMPEG_STATUS", "1"}, std::pair{"FFMPEG_ERROR", "Error writing trailer: No space left on device"}}) {
    ScopedEnv failing{variable, value};
    EXPECT_EQ(shown(call(host_, "export_mp3", path_args(out))), "err: ffmpeg mp3 encode failed") << variable;
    EXPECT_EQ(contents(out), "last week's mix") << variable;
    EXPECT_TRUE(fs::is_empty(tmp_)) << variable;  // the scratch folder goes too
  }
  // A full disk at the target (a file size limit that the encoder, making
  // an output twice the WAV's size, lifts for itself): the copy over the
  // target fails and the old file stays, with nothing left beside it.
  ScopedEnv doubled{"FFMPEG_DOUBLE", "1"};
  std::string answer;
  {
    testsupport::FileSizeLimit full(as_wav(tone(1)).size() + 4096);
    answer = shown(call(host_, "export_mp3", path_args(out)));
  }
  EXPECT_EQ(answer, "err: Export error: File too large");
  EXPECT_EQ(contents(out), "last week's mix");
  EXPECT_TRUE(fs::is_empty(tmp_));
  for (const auto& e : fs::directory_iterator(home_.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".out.mp3")) << e.path();
  }
}

// What sits at the target is replaced, never followed or opened; a FIFO
// there would hang an encoder that opened it.
TEST_F(Mp3Export, ALinkOrAFifoAtTheTargetIsReplaced) {
  use_stand_in();
  keep(tone(2));
  const fs::path precious = home_.path() / "precious.txt";
  std::ofstream(precious) << "precious";
  const fs::path link = home_.path() / "link.mp3";
  fs::create_symlink(precious, link);
  EXPECT_TRUE(call(host_, "export_mp3", path_args(link)));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(contents(link), as_wav(tone(2)));
  EXPECT_EQ(contents(precious), "precious");

  const fs::path fifo = home_.path() / "pipe.mp3";
  testsupport::make_fifo(fifo);
  auto answered = testsupport::within_seconds(20.0, [&] { return call(host_, "export_mp3", path_args(fifo)); });
  if (!answered) testsupport::drain_fifo(fifo);
  ASSERT_TRUE(answered.has_value()) << "blocked on the FIFO";
  EXPECT_TRUE(*answered) << answered->error();
  EXPECT_TRUE(fs::is_regular_file(fifo));
  EXPECT_EQ(contents(fifo), as_wav(tone(2)));
}

TEST_F(Mp3Export, AMissingEncoderFallsBackToTheFixedPlaces) {
  use_stand_in();
  // A "-version" that fails makes the search go on to the fixed places.
  std::ofstream(bin_folder_ / "ffmpeg") << "#!/bin/sh\nexit 1\n";
  const auto found = desktop::commands::find_ffmpeg();
  if (fs::exists("/usr/bin/ffmpeg")) {
    EXPECT_EQ(found, fs::path("/usr/bin/ffmpeg"));
  }
}

// The program killed with SIGKILL while the encoder runs: the encoder dies
// with it, the target keeps its old contents, and the scratch folder left
// behind is removed by the next export, since its run has ended.
TEST_F(Mp3Export, AKilledExportLeavesTheTargetWholeAndNoEncoderRunning) {
  use_stand_in();
  const fs::path out = home_.path() / "out.mp3";
  std::ofstream(out) << "last week's mix";
  for (int round = 0; round < 3; ++round) {
    fs::remove(log_.string() + ".pid");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("FFMPEG_SLEEP", "20", 1);
      CommandHost host{std::nullopt};
      desktop::commands::store_crossfade(host.state(), tone(round + 1));
      call(host, "export_mp3", path_args(out));
      ::_exit(0);
    }
    pid_t encoder = 0;
    for (int i = 0; i < 1000 && encoder == 0; ++i) {
      std::ifstream(log_.string() + ".pid") >> encoder;
      if (encoder == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_NE(encoder, 0) << "the encoder never started";
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
      std::ifstream stat("/proc/" + std::to_string(encoder) + "/stat");
      std::string text;
      gone = !std::getline(stat, text) || text.find(") Z ") != std::string::npos;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the encoder outlived the program";
    if (!gone) ::kill(encoder, SIGKILL);
    EXPECT_EQ(contents(out), "last week's mix") << round;
  }
  // Each export took away the folders of the rounds before; the last
  // round's is left, and the next export takes it away.
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(tmp_)) left.push_back(e.path());
  EXPECT_EQ(left.size(), 1u);
  keep(tone(4));
  EXPECT_TRUE(call(host_, "export_mp3", path_args(out)));
  EXPECT_EQ(contents(out), as_wav(tone(4)));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// The encoder is also looked for at fixed places, which a test machine with
// ffmpeg installed has.  A child process gets a mount namespace of its own
// with an empty folder over each of those places and a search path without
// the encoder; nothing outside the child sees either.  Exit status
// kNoPrivateMounts: the system refused the namespace or its mounts.
using testsupport::kNoPrivateMounts;

// In the child: a private mount namespace with the encoder's fixed places
// hidden.
bool hide_fixed_encoder_places() {
  if (!testsupport::enter_private_mount_namespace()) return false;
  for (const char* place : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}) {
    struct stat metadata {};
    if (::stat(place, &metadata) != 0) continue;
    if (::mount("none", place, "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k") != 0) return false;
  }
  return true;
}

TEST(Mp3ExportWithoutEncoder, AnswersTheInstallHintAndWritesNothing) {
  const platform::ScopedTempDir home;
  const fs::path empty_bin = home.path() / "bin";
  const fs::path tmp = home.path() / "tmp";
  const fs::path out = home.path() / "out.mp3";
  fs::create_directories(empty_bin);
  fs::create_directories(tmp);
  int answer_pipe[2];
  ASSERT_EQ(::pipe2(answer_pipe, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answer_pipe[0]);
    if (!hide_fixed_encoder_places()) ::_exit(kNoPrivateMounts);
    ::setenv("PATH", empty_bin.c_str(), 1);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::string answer;
    {
      CommandHost host{std::nullopt};
      desktop::commands::store_crossfade(host.state(), tone(1));
      answer = shown(call(host, "export_mp3", path_args(out)));
    }
    const bool sent = ::write(answer_pipe[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(answer_pipe[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(answer_pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(answer_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == kNoPrivateMounts) GTEST_SKIP() << "no private mount namespace on this system";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(answer, "err: ffmpeg not found \u2014 install it, or export WAV instead");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::is_empty(tmp));  // no temporary WAV was made
}

TEST_F(Mp3Export, TwoExportsAtOnceEachEncodeTheirOwnCrossfade) {
  use_stand_in();
  ScopedEnv slow{"FFMPEG_SLEEP", "1"};
  keep(tone(1));
  const fs::path first = home_.path() / "first.mp3";
  const fs::path second = home_.path() / "second.mp3";
  std::promise<Answer> first_answer;
  ASSERT_TRUE(desktop::commands::dispatch_command(host_, "export_mp3", path_args(first),
                                                  [&](Answer a) { first_answer.set_value(std::move(a)); }));
  // Once the first encoder runs, a new crossfade and a second export.
  for (int i = 0; i < 500 && testsupport::read_lines(log_).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(testsupport::read_lines(log_).empty());
  keep(tone(2));
  const Answer second_answer = call(host_, "export_mp3", path_args(second));
  EXPECT_TRUE(second_answer) << second_answer.error();
  const Answer a = first_answer.get_future().get();
  EXPECT_TRUE(a) << a.error();
  EXPECT_EQ(contents(first), as_wav(tone(1)));
  EXPECT_EQ(contents(second), as_wav(tone(2)));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(Mp3Export, OutputNamesAreFilesToTheRealEncoder) {
  if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  keep(tone(4));
  // Relative names that the encoder would otherwise take for an option or a
  // protocol ("pipe:1" is its standard output).
  const fs::path cwd = fs::current_path();
  fs::current_path(home_.path());
  std::vector<std::string> answers;
  for (const char* name : {"pipe:1.mp3", "-an.mp3", "http:x.mp3"})
    answers.push_back(shown(call(host_, "export_mp3", path_args(name))));
  fs::current_path(cwd);
  for (const char* name : {"pipe:1.mp3", "-an.mp3", "http:x.mp3"}) {
    EXPECT_EQ(answers.front(), std::string("\"Saved to ") + name + "\"");
    answers.erase(answers.begin());
    const auto m = testsupport::ffprobe_stream(home_.path() / name);
    ASSERT_TRUE(m) << name;
    EXPECT_EQ(m->codec, "mp3") << name;
    EXPECT_EQ(m->channels, 2) << name;
  }
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST(Mp3EncoderArgv, TheOutputIsAnAbsoluteFileName) {
  const auto argv = desktop::commands::mp3_encoder_argv("/usr/bin/ffmpeg", "/t/x.wav", "/music/out.mp3");
  ASSERT_TRUE(argv);
  EXPECT_EQ(*argv, (std::vector<std::string>{"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", "/t/x.wav", "-codec:a",
                                             "libmp3lame", "-q:a", "2", "file:/music/out.mp3"}));
  const auto relative = desktop::commands::mp3_encoder_argv("ffmpeg", "/t/x.wav", "-f");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->back(), "file:" + (fs::current_path() / "-f").string());
}

}  // namespace
