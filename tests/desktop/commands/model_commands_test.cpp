// The speech-model commands: the status reads only the file's length, an
// installed model is answered without fetching, and a failed download is
// both the answer and a "failed" event.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/http_stub.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using commandtest::shown;
using platform::json::Json;

// Runs the speech-model commands through dispatch_command against a data folder inside a temporary
// directory, where a test places a model file of a chosen length or none. call() returns the final
// answer, while the event sender fills events_, which a test inspects afterwards. The failing
// download goes to a local HTTP stub, named in a settings file that the test writes first.
class ModelCommands : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(models_); }

  // One call with an event sender that keeps every event.
  desktop::commands::Answer call(std::string_view name) {
    // The promise turns the answer callback into a plain return value: get() blocks until the
    // callback has run, on whichever thread. A second answer would make set_value throw.
    std::promise<desktop::commands::Answer> answered;
    auto answer = answered.get_future();
    desktop::commands::dispatch_command(
        host_, name, std::string("{}"), [&](desktop::commands::Answer a) { answered.set_value(std::move(a)); },
        [this](std::string_view event, const Json& payload) {
          std::lock_guard lock(mutex_);
          events_.push_back(std::string(event) + " " + platform::json::dump(payload));
        });
    return answer.get();
  }
  // resize_file needs an existing file, so one byte is written first; the inner block closes the
  // stream before the resize. Reopening truncates, so the same path can be sized again.
  void sized(const fs::path& path, std::uintmax_t size) {
    { std::ofstream(path) << "x"; }
    fs::resize_file(path, size);  // sparse, so costs nothing
  }

  // Declaration order matters: the variables take their value from dir_, and are set before host_
  // is built.
  platform::ScopedTempDir dir_;
  testsupport::ScopedEnv data_{"XDG_DATA_HOME", dir_.path().string()};
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().string()};
  fs::path models_ = dir_.path() / "com.corvane.app" / "models";
  desktop::commands::CommandHost host_{std::nullopt};
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(ModelCommands, StatusOfAMissingModel) {
  const std::string path = (models_ / "ggml-small.en.bin").string();
  EXPECT_EQ(shown(call("whisper_model_status")),
            R"({"expected_size":487614201,"installed":false,"path":")" + path +
                R"(","size":0,"url":"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin"})");
}

TEST_F(ModelCommands, InstalledMeansExactlyThePublishedSize) {
  sized(models_ / "ggml-medium.en.bin", 1'533'763'058);
  // One byte short is reported with its true size, yet not as installed; the one byte added below
  // flips the answer.
  auto off_by_one = call("whisper_model_status_studio");
  ASSERT_TRUE(off_by_one);
  EXPECT_EQ((*off_by_one)["installed"], false);
  EXPECT_EQ((*off_by_one)["size"], 1'533'763'058);
  sized(models_ / "ggml-medium.en.bin", 1'533'763'059);
  EXPECT_EQ((*call("whisper_model_status_studio"))["installed"], true);
}

TEST_F(ModelCommands, AnInstalledModelIsAnsweredWithoutEvents) {
  sized(models_ / "ggml-small.en.bin", 487'614'201);
  EXPECT_EQ(shown(call("whisper_model_download")), "\"" + (models_ / "ggml-small.en.bin").string() + "\"");
  EXPECT_TRUE(events_.empty());
}

TEST_F(ModelCommands, AFailedDownloadIsAnsweredAndSentAsFailed) {
  testsupport::HttpStub stub;
  fs::create_directories(dir_.path() / "com.corvane.app");
  // Written after host_ was built, so the setting has to take effect at the call.
  std::ofstream(dir_.path() / "com.corvane.app" / "online.json") << R"({"model_repository_url":")" + stub.base() +
                                                                        R"(","model_sha256_small_en":")" +
                                                                        std::string(64, '0') + R"("})";
  EXPECT_EQ(shown(call("whisper_model_download")), "err: Hugging Face returned HTTP 404 Not Found");
  // A lone event means that no progress was sent before the failure.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0],
            R"(whisper_model_download {"kind":"failed","reason":"Hugging Face returned HTTP 404 Not Found"})");
  const auto requests = stub.requests();
  // A single request: the 404 is not retried.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/resolve/main/ggml-small.en.bin");
  bool agent = false;
  for (const auto& [k, v] : requests[0].headers) agent = agent || (k == "User-Agent" && v == "corvane/0.4.2");
  EXPECT_TRUE(agent);
}

}  // namespace
