// Whether a file is there: absent only on the file system's clear word.
#include "platform/presence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/dirs.h"

namespace {

namespace fs = std::filesystem;
using platform::Presence;
using platform::presence_of;

TEST(Presence, WhatTheFileSystemSays) {
  platform::ScopedTempDir dir;
  const fs::path d = dir.path();
  std::ofstream(d / "song.wav") << "x";
  fs::create_directory(d / "folder");
  fs::create_symlink(d / "song.wav", d / "link");
  fs::create_symlink(d / "gone.wav", d / "broken");
  fs::create_symlink(d / "loop", d / "loop");
  const struct {
    fs::path path;
    Presence presence;
  } cases[] = {
      {d / "song.wav", Presence::Present},
      {d / "folder", Presence::Present},
      {d / "link", Presence::Present},
      {d / "gone.wav", Presence::Absent},
      {d / "broken", Presence::Absent},
      {d / "song.wav" / "inside.wav", Presence::Absent},  // a path through a file
      {d / "unmounted" / "song.wav", Presence::Unknown},  // its folder is missing too
      {d / "loop", Presence::Unknown},
      {d / (std::string(300, 'n') + ".wav"), Presence::Unknown},  // a name no file system takes
  };
  for (const auto& c : cases) EXPECT_EQ(presence_of(c.path), c.presence) << c.path;
}

TEST(Presence, ARelativePathIsTakenFromTheWorkingFolder) {
  platform::ScopedTempDir dir;
  std::ofstream(dir.path() / "here.wav") << "x";
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(presence_of("here.wav"), Presence::Present);
  EXPECT_EQ(presence_of("gone.wav"), Presence::Absent);
  EXPECT_EQ(presence_of("gone/gone.wav"), Presence::Unknown);
  fs::current_path(before);
}

// A folder the user may not enter hides whether its files are there.  Root
// enters every folder, so then the look-up runs as another user, for whom
// the private temp folder is closed.
TEST(Presence, AFolderThatCannotBeEnteredTellsNothing) {
  platform::ScopedTempDir dir;
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  std::ofstream(locked / "song.wav") << "x";
  if (::geteuid() != 0) {
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(presence_of(locked / "song.wav"), Presence::Unknown);
    EXPECT_EQ(presence_of(locked / "gone.wav"), Presence::Unknown);
    fs::permissions(locked, fs::perms::owner_all);
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const bool ok =
        presence_of(locked / "song.wav") == Presence::Unknown && presence_of(locked / "gone.wav") == Presence::Unknown;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A folder that can be entered but not listed (a drive's folder the user
// may pass through) tells whether a named file is there only when it is:
// a missing one may be hidden, so it is not taken for gone.  Root reads
// every folder, so then the look-ups run as another user.
TEST(Presence, AFolderThatCannotBeReadDoesNotVouchForAMissingFile) {
  platform::ScopedTempDir dir;
  const fs::path unlisted = dir.path() / "unlisted";
  fs::create_directory(unlisted);
  std::ofstream(unlisted / "song.wav") << "x";
  const auto enter_only =
      fs::perms::owner_exec | fs::perms::owner_write | fs::perms::group_exec | fs::perms::others_exec;
  const auto check = [&] {
    return presence_of(unlisted / "song.wav") == Presence::Present &&
           presence_of(unlisted / "gone.wav") == Presence::Unknown;
  };
  fs::permissions(unlisted, enter_only);
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
    fs::permissions(unlisted, fs::perms::owner_all);
    return;
  }
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fs::permissions(unlisted, fs::perms::owner_all);
}

}  // namespace
