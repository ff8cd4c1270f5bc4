/*
 * Opens and reads paths in a fresh temp folder that holds regular files, links, a FIFO, a socket
 * file, a folder and a link to a device. Each open, and the read of the FIFO, runs under a
 * five-second limit, so a call that hangs shows up as an empty result. Such a result has two
 * layers: the outer one tells whether the call came back in time, the inner one holds the value or
 * the error text.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dirs.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;

// Everything that is not a regular file fails at once with one cause,
// whether named directly or through a link; nothing waits for a writer or
// reads a device.
TEST(RegularFile, OnlyRegularFilesOpenAndNothingBlocks) {
  platform::ScopedTempDir dir;
  // Resolved first, so that a Refuse case is decided by the links made below and not by a link
  // somewhere in the temp folder's own path.
  const fs::path base = fs::canonical(dir.path());
  // The temporary stream dies at the end of the statement, which flushes and closes the file
  // before anything opens it.
  std::ofstream(base / "song.wav") << "RIFF";
  fs::create_symlink(base / "song.wav", base / "song-link.wav");
  testsupport::make_fifo(base / "pipe.mp3");
  testsupport::make_socket_file(base / "socket.mp3");
  // /dev/zero opens at once and reads without end, so the refusal has to come from the file type.
  fs::create_symlink("/dev/zero", base / "zero.mp3");
  fs::create_symlink(base / "pipe.mp3", base / "pipe-link.mp3");
  fs::create_directory(base / "album.wav");

  struct Case {
    fs::path path;
    platform::Links links;
    std::string error;  // empty: opens
  };
  // song-link.wav stands under both modes: Follow opens its target, Refuse fails on the link
  // itself with the system's ELOOP text.
  const Case cases[] = {
      {base / "song.wav", platform::Links::Follow, ""},
      {base / "song-link.wav", platform::Links::Follow, ""},
      {base / "song.wav", platform::Links::Refuse, ""},
      {base / "song-link.wav", platform::Links::Refuse, "Too many levels of symbolic links"},
      {base / "pipe.mp3", platform::Links::Follow, "not a regular file"},
      {base / "pipe.mp3", platform::Links::Refuse, "not a regular file"},
      {base / "pipe-link.mp3", platform::Links::Follow, "not a regular file"},
      {base / "socket.mp3", platform::Links::Follow, "not a regular file"},
      {base / "zero.mp3", platform::Links::Follow, "not a regular file"},
      {"/dev/zero", platform::Links::Refuse, "not a regular file"},
      {base / "album.wav", platform::Links::Follow, "not a regular file"},
      {base / "missing.wav", platform::Links::Follow, "No such file or directory"},
  };
  for (const Case& c : cases) {
    auto opened = testsupport::within_seconds(5.0, [&] { return platform::open_regular_file(c.path, c.links); });
    ASSERT_TRUE(opened.has_value()) << c.path << " blocked";
    if (c.error.empty()) {
      ASSERT_TRUE(opened->has_value()) << c.path << ": " << opened->error();
      // The descriptor reads as usual, not in non-blocking mode.
      EXPECT_EQ(::fcntl((*opened)->get(), F_GETFL) & O_NONBLOCK, 0) << c.path;
      char bytes[4] = {};
      EXPECT_EQ(::read((*opened)->get(), bytes, 4), 4) << c.path;
    } else {
      ASSERT_FALSE(opened->has_value()) << c.path;
      EXPECT_EQ(opened->error(), c.error) << c.path;
    }
  }
}

// A whole file comes back byte for byte, also past one read's buffer; what
// cannot be opened fails with the opener's cause.
TEST(RegularFile, ReadsAWholeFile) {
  platform::ScopedTempDir dir;
  std::string bytes(200000, '\0');
  // 7 is odd, so i * 7 runs through all 256 byte values before it repeats; zero bytes, line ends
  // and bytes above 127 are among them.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(dir.path() / "big.bin", std::ios::binary) << bytes;
  std::ofstream(dir.path() / "empty.json");
  testsupport::make_fifo(dir.path() / "pipe.json");

  EXPECT_EQ(platform::read_regular_file(dir.path() / "big.bin"), bytes);
  EXPECT_EQ(platform::read_regular_file(dir.path() / "empty.json"), "");
  auto pipe = testsupport::within_seconds(5.0, [&] { return platform::read_regular_file(dir.path() / "pipe.json"); });
  ASSERT_TRUE(pipe.has_value()) << "blocked";
  EXPECT_EQ(*pipe, std::unexpected(std::string("not a regular file")));
  EXPECT_EQ(platform::read_regular_file(dir.path() / "missing"),
            std::unexpected(std::string("No such file or directory")));
}

}  // namespace
