// The producer tag is the one file the folder commands write: it is
// replaced whole or not at all, and nothing found at its path is followed
// or waited on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using testsupport::file_contents;

std::string tag_args(std::size_t samples) {
  std::string list;
  for (std::size_t i = 0; i < samples; ++i) list += (i == 0 ? "" : ",") + std::string("0.25");
  return R"({"samples":[)" + list + R"(],"sampleRate":48000})";
}

class ProducerTag : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old != nullptr) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    fs::create_directories(folder_);
  }
  void TearDown() override { saved_ ? ::setenv("XDG_DATA_HOME", saved_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME"); }

  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  platform::ScopedTempDir dir_;
  std::optional<std::string> saved_;
  fs::path folder_ = dir_.path() / "com.corvane.app";
  fs::path tag_ = folder_ / "producer_tag.wav";
  desktop::commands::CommandHost host_{std::nullopt};
};

// Samples as the page sends them (whole numbers bare, a float's value
// with up to 17 digits, exponents) are saved as the 32-bit floats nearest
// the doubles their texts name, however long the list.  A whole number is
// read as an integer, so "-0" is 0.
TEST_F(ProducerTag, SavesTheFloatsTheSampleTextsName) {
  const char* const forms[] = {"0",
                               "-0",
                               "1",
                               "-1",
                               "0.5",
                               "-0.30000001192092896",
                               "0.1234567",
                               "1e-7",
                               "2.5E-3",
                               "1.401298464324817e-45",
                               "3.4028234663852886e38",
                               "0.000000000000000000000000000000000000000000001",
                               "123456789.987654321"};
  std::vector<float> expected;
  std::string list;
  for (std::size_t i = 0; i < 1000; ++i) {
    const char* form = forms[i % std::size(forms)];
    const bool whole = std::string_view(form).find_first_of(".eE") == std::string_view::npos;
    const double named = whole ? static_cast<double>(std::strtoll(form, nullptr, 10)) : std::strtod(form, nullptr);
    expected.push_back(static_cast<float>(named));
    list += (i == 0 ? "" : ",") + std::string(form);
  }
  ASSERT_EQ(shown(call(host_, "save_producer_tag", R"({"samples":[)" + list + R"(],"sampleRate":48000})")), "null");
  const std::string wav = file_contents(tag_);
  const std::size_t bytes = expected.size() * sizeof(float);
  ASSERT_EQ(wav.size(), 58u + bytes);
  std::vector<float> saved(expected.size());
  std::memcpy(saved.data(), wav.data() + wav.size() - bytes, bytes);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(saved[i]), std::bit_cast<std::uint32_t>(expected[i]))
        << forms[i % std::size(forms)];
  }
}

// A full disk (here a file size limit) while the new tag is written used to
// leave the old one cut to nothing.
TEST_F(ProducerTag, AFailedSaveKeepsTheEarlierTagWhole) {
  ASSERT_EQ(shown(call(host_, "save_producer_tag", tag_args(3))), "null");
  const std::string earlier = file_contents(tag_);
  ASSERT_EQ(earlier.size(), 58u + 12u);
  for (std::size_t samples : {std::size_t{5'000}, std::size_t{40'000}}) {  // failing at the finish, or at a write
    std::string answer;
    {
      testsupport::FileSizeLimit limit(4096);
      answer = shown(call(host_, "save_producer_tag", tag_args(samples)));
    }
    EXPECT_TRUE(answer.starts_with("err: Finalize error: ") || answer.starts_with("err: Write error: ")) << answer;
    EXPECT_NE(answer.find("File too large"), std::string::npos) << answer;
    EXPECT_EQ(file_contents(tag_), earlier);
    EXPECT_EQ(entries(), 1u) << "the temporary file is removed";
  }
}

TEST_F(ProducerTag, ALinkOrAFifoAtTheTagPathIsReplacedNotFollowed) {
  const fs::path elsewhere = dir_.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "precious";
  fs::create_symlink(elsewhere, tag_);
  ASSERT_EQ(shown(call(host_, "save_producer_tag", tag_args(2))), "null");
  EXPECT_EQ(file_contents(elsewhere), "precious");
  EXPECT_FALSE(fs::is_symlink(tag_));
  EXPECT_EQ(file_contents(tag_).size(), 58u + 8u);

  fs::remove(tag_);
  testsupport::make_fifo(tag_);
  auto answer = testsupport::within_seconds(10.0, [&] { return shown(call(host_, "save_producer_tag", tag_args(1))); });
  if (!answer) testsupport::drain_fifo(tag_);  // lets the stuck command end with the test
  ASSERT_TRUE(answer.has_value()) << "the save waits on the FIFO";
  EXPECT_EQ(*answer, "null");
  EXPECT_TRUE(fs::is_regular_file(tag_));
  EXPECT_EQ(file_contents(tag_).size(), 58u + 4u);
}

}  // namespace
