// Model downloads against a local server: the digest decides what is kept,
// the file reaches its path only whole and checked, progress comes about
// once per MiB plus the last byte, and a refused answer fetches nothing.
#include "desktop/online/speech_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/sha256.h"
#include "tests/support/file_contents.h"
#include "tests/support/http_stub.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using testsupport::file_contents;
namespace online = desktop::online;
using online::Json;

// The hash is worked out from the body at run time, so changing body_of or a length needs no new
// constants. The cast views the characters as bytes without copying them.
std::string digest_of(const std::string& bytes) {
  platform::Sha256 sha;
  sha.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return platform::to_hex(sha.finish());
}

// Since 131 is odd, the pattern runs through all 256 byte values before it repeats: 7, 138, 13 and
// so on. Zero bytes and line ends therefore occur in the longer bodies, and a lost or shifted
// block changes the content.
std::string body_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

// Redirects the data folder to a temporary directory, serves bodies from the stub and collects the
// events of a download. dir_ has to stay first, because data_ and models_ are initialized from its
// path.
class ModelDownload : public ::testing::Test {
 protected:
  // Registers the body at the stub before returning the matching spec, so the result can go
  // straight into run. The digest is passed separately from the body, which lets a test ask for
  // one that does not match.
  online::ModelSpec spec(const std::string& body, std::string digest) {
    stub_.answer("/repo/resolve/main/ggml-small.en.bin", {200, "OK", body, std::nullopt, false});
    return {"ggml-small.en.bin", stub_.base() + "/repo/resolve/main/ggml-small.en.bin", std::move(digest), body.size()};
  }
  // The events are appended and never cleared, so a test that downloads twice would see both runs
  // in events_.
  std::expected<fs::path, std::string> run(const online::ModelSpec& s) {
    return online::download_spec_to_disk(s, [this](const Json& e) { events_.push_back(e); });
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> k;
    for (const auto& e : events_) k.push_back(e["kind"].get<std::string>());
    return k;
  }

  platform::ScopedTempDir dir_;
  testsupport::ScopedEnv data_{"XDG_DATA_HOME", dir_.path().string()};
  fs::path models_ = dir_.path() / "com.corvane.app" / "models";
  testsupport::HttpStub stub_;
  std::vector<Json> events_;
};

TEST_F(ModelDownload, AMatchingBodyIsRenamedIntoPlaceWithItsEvents) {
  const std::string body = body_of(3 * 1024 * 1024 + 5);
  // The published digest may carry blanks and upper case.
  std::string digest = digest_of(body);
  // std::toupper needs a value in the range of unsigned char; passing a negative char is undefined
  // behaviour, hence the inner cast.
  for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto path = run(spec(body, "  " + digest + "\n"));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, models_ / "ggml-small.en.bin");
  EXPECT_EQ(file_contents(*path), body);
  EXPECT_FALSE(fs::exists(models_ / "ggml-small.en.bin.part"));

  const auto k = kinds();
  // Guards the access to the last but one entry below. The shortest good run has four events:
  // started, progress, verifying and complete.
  ASSERT_GE(k.size(), 4u);
  EXPECT_EQ(k.front(), "started");
  EXPECT_EQ(events_.front()["total"], body.size());
  EXPECT_EQ(k[k.size() - 2], "verifying");
  EXPECT_EQ(platform::json::dump(events_.back()),
            R"({"kind":"complete","path":")" + (models_ / "ggml-small.en.bin").string() + R"("})");
  std::uint64_t last = 0;
  std::size_t progress = 0;
  for (const auto& e : events_) {
    if (e["kind"] != "progress") continue;
    ++progress;
    const auto downloaded = e["downloaded"].get<std::uint64_t>();
    // An event must lie more than one step beyond the previous one. The last is exempt, because
    // the end of the body rarely falls on a step.
    EXPECT_TRUE(downloaded - last > online::kProgressStepBytes || downloaded == body.size()) << downloaded;
    EXPECT_DOUBLE_EQ(e["fraction"].get<double>(), static_cast<double>(downloaded) / body.size());
    last = downloaded;
  }
  EXPECT_EQ(last, body.size());
  EXPECT_GE(progress, 3u);
  // The exact number depends on how the network splits the body. With about 1 MiB per step, 3 MiB
  // and 5 bytes give two or three steps, and the end of the body may add one more.
  EXPECT_LE(progress, 4u);
}

TEST_F(ModelDownload, AMismatchLeavesNoFileAtTheModelPathAndNoPartFile) {
  const std::string body = body_of(1000);
  fs::create_directories(models_);
  { std::ofstream(models_ / "ggml-small.en.bin") << "old"; }
  // It has the length of a real SHA-256 in hex, so the download goes ahead and fails at the
  // comparison, not at a check of the configured value.
  const std::string wrong(64, 'a');
  auto path = run(spec(body, wrong));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "SHA-256 mismatch on downloaded model. expected=" + wrong + " actual=" + digest_of(body));
  // The earlier model survives because the new bytes go to the .part file and are renamed only
  // after the digest matches.
  EXPECT_EQ(file_contents(models_ / "ggml-small.en.bin"), "old");
  EXPECT_FALSE(fs::exists(models_ / "ggml-small.en.bin.part"));
}

TEST_F(ModelDownload, ARefusedAnswerFailsBeforeStarting) {
  online::ModelSpec s{"ggml-small.en.bin", stub_.base() + "/missing", std::string(64, '0'), 10};
  auto path = run(s);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Hugging Face returned HTTP 404 Not Found");
  // The status is examined before the first event is sent, so a listener never sees a "started"
  // for a refused download.
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(fs::exists(models_ / "ggml-small.en.bin.part"));
}

TEST_F(ModelDownload, AnUnreachableHostIsARequestFailure) {
  online::ModelSpec s{"ggml-small.en.bin", "http://127.0.0.1:1/x", std::string(64, '0'), 10};
  auto path = run(s);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().rfind("download request failed: ", 0), 0u) << path.error();
}

// A host that sends its head and 1,000 bytes and then nothing: the download
// ends at the low-speed limit (one second here), and the .part file stays
// for the next download to rewrite.
TEST_F(ModelDownload, AStalledBodyEndsTheDownloadAndKeepsThePartFile) {
  const std::string body = body_of(100000);
  stub_.answer("/stall", testsupport::StubAnswer{.body = body, .stall_after = 1000});
  const online::ModelSpec s{"ggml-small.en.bin", stub_.base() + "/stall", digest_of(body), body.size()};
  // The last argument replaces the default low-speed limit, so the test ends after about a second
  // of silence.
  auto path = online::download_spec_to_disk(s, [this](const Json& e) { events_.push_back(e); }, {1024, 1});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().rfind("stream error: Operation too slow", 0), 0u) << path.error();
  // The 1,000 bytes received are neither a full progress step nor the end of the body, so no
  // progress event is due, and verification is not reached.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"started"}));
  // The part file holds exactly what arrived. A digest mismatch removes it, whereas a broken
  // transfer leaves it.
  EXPECT_EQ(file_contents(models_ / "ggml-small.en.bin.part"), body.substr(0, 1000));
  EXPECT_FALSE(fs::exists(models_ / "ggml-small.en.bin"));
}

TEST_F(ModelDownload, ALargerContentLengthIsTheReportedTotal) {
  const std::string body = body_of(2000);
  auto s = spec(body, digest_of(body));
  s.size = 1500;  // the server announces more than expected
  auto path = run(s);
  // The size in the spec is no condition for success: 2,000 bytes arrive where 1,500 were
  // expected, and the matching digest decides.
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(events_.front()["total"], 2000);
  EXPECT_EQ(events_[1]["total"], 2000);
}

// A link planted at the .part name is replaced by the download, never
// written through.
TEST_F(ModelDownload, APartLinkIsNotFollowed) {
  const std::string body = body_of(100);
  fs::create_directories(models_);
  // The target lies outside the models folder and has known content, so a write that went through
  // the link would show up in it.
  const fs::path victim = dir_.path() / "victim";
  { std::ofstream(victim) << "keep"; }
  fs::create_symlink(victim, models_ / "ggml-small.en.bin.part");
  auto path = run(spec(body, digest_of(body)));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().rfind("create temp file: ", 0), 0u) << path.error();
  EXPECT_EQ(file_contents(victim), "keep");
}

TEST_F(ModelDownload, WithoutADataDirTheModelGoesToTheWorkingFolder) {
  // These override the fixture's data folder for the length of this test. With neither variable
  // set there is no base folder, and the path is the bare file name, relative to the working
  // directory.
  testsupport::ScopedEnv no_data("XDG_DATA_HOME", nullptr);
  testsupport::ScopedEnv no_home("HOME", nullptr);
  const auto spec = online::default_model_spec();
  EXPECT_EQ(online::model_path_for(spec), fs::path("ggml-small.en.bin"));
}

// The default model's own path, installed test and download are those of
// default_model_spec() as the settings give it.
TEST_F(ModelDownload, TheDefaultModelHasItsOwnPathTestAndDownload) {
  platform::ScopedTempDir config;
  testsupport::ScopedEnv config_env("XDG_CONFIG_HOME", config.path().string());
  const std::string body = body_of(2000);
  stub_.answer("/repo/resolve/main/ggml-small.en.bin", {200, "OK", body, std::nullopt, false});
  fs::create_directories(config.path() / "com.corvane.app");
  // The configured address stops at /repo; the spec adds /resolve/main/ and the file name, which
  // gives the path registered at the stub above.
  std::ofstream(config.path() / "com.corvane.app" / "online.json")
      << R"({"model_repository_url":")" << stub_.base() << R"(/repo","model_sha256_small_en":")" << digest_of(body)
      << R"("})";
  EXPECT_EQ(online::model_path(), models_ / "ggml-small.en.bin");
  EXPECT_FALSE(online::is_installed());
  auto path = online::download_to_disk([this](const Json& e) { events_.push_back(e); });
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, online::model_path());
  EXPECT_EQ(file_contents(*path), body);
  EXPECT_EQ(kinds().back(), "complete");
  // Installed once the file has the published length (a sparse one here).
  EXPECT_FALSE(online::is_installed());
  fs::resize_file(*path, online::kSmallModelSize);
  EXPECT_TRUE(online::is_installed());
}

TEST(ModelSpecs, AddressesComeFromTheRepositorySetting) {
  platform::ScopedTempDir dir;
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  // No settings file exists yet, so this is the built-in repository. The file written below takes
  // effect on the next call, which shows that the settings are not kept from the first one.
  EXPECT_EQ(online::default_model_spec().url,
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin");
  fs::create_directories(dir.path() / "com.corvane.app");
  std::ofstream(dir.path() / "com.corvane.app" / "online.json")
      << R"({"model_repository_url":"http://mirror.test/m","model_sha256_medium_en":"ab"})";
  const auto studio = online::studio_model_spec();
  EXPECT_EQ(studio.url, "http://mirror.test/m/resolve/main/ggml-medium.en.bin");
  EXPECT_EQ(studio.sha256, "ab");
  // The settings written above contain no size, so this value comes from the program and does not
  // follow a change of repository or digest.
  EXPECT_EQ(studio.size, 1'533'763'059u);
}

TEST(ModelSpecs, NoConfiguredDigestFetchesNothing) {
  testsupport::HttpStub stub;
  online::ModelSpec s{"ggml-small.en.bin", stub.base() + "/x", " ", 10};
  platform::ScopedTempDir dir;
  testsupport::ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  // A digest of blanks counts as missing once trimmed. The check comes before any network access,
  // and the empty callback is never needed.
  auto path = online::download_spec_to_disk(s, {});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "no published SHA-256 is configured for ggml-small.en.bin");
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
