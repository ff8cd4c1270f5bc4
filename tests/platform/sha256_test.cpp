/*
 * Compares digests of short texts with known values, fed whole and byte by byte through one
 * hasher, and then digests files by path. A file that cannot be digested yields an error text
 * instead of a digest. The hex form used for the comparisons has its own test.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/dirs.h"

namespace platform {
namespace {

// The span is a view and owns nothing. A temporary string passed here lives until the end of the
// full expression, which is long enough for a call to update.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Sha256, DigestsTheStandardVectorsInAnyPieces) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  // One hasher serves all cases, so state left over by a finish would spoil the next digest.
  Sha256 sha;
  for (const auto& c : cases) {
    sha.update(bytes(c.input));
    EXPECT_EQ(to_hex(sha.finish()), c.digest);  // finish starts afresh
    // For the empty input this loop does not run, so finish digests nothing at all.
    for (std::size_t i = 0; i < c.input.size(); ++i) sha.update(bytes(c.input.substr(i, 1)));
    EXPECT_EQ(to_hex(sha.finish()), c.digest);
  }
}

TEST(Sha256, FilesAreDigestedWholeAndOnlyRegularOnes) {
  ScopedTempDir dir;
  const auto file = dir.path() / "f";
  std::ofstream(file, std::ios::binary) << "abc";
  EXPECT_EQ(to_hex(*sha256_file(file)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_file(dir.path() / "missing").error(), "No such file or directory");
  EXPECT_EQ(sha256_file(dir.path()).error(), "not a regular file");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(sha256_file(dir.path() / "fifo").error(), "not a regular file");  // never waits for a writer
}

TEST(Hex, TwoLowerCaseDigitsPerByte) {
  const std::vector<std::uint8_t> b = {0x00, 0x0f, 0xa0, 0xff};
  // Leading zeros stay: 0x00 gives 00 and 0x0f gives 0f, so the text is twice as long as the
  // input.
  EXPECT_EQ(to_hex(b), "000fa0ff");
  EXPECT_EQ(to_hex({}), "");
}

}  // namespace
}  // namespace platform
