// Whether a file is there, as far as the file system can tell.  Deleting a
// record of a file on the word of a failed look-up would lose it for good
// when the look-up failed for another reason: a folder the user may not
// enter, a drive that is not mounted (its folder is then missing), a loop of
// links.  So a file counts as absent only when the system says it does not
// exist while its folder exists and can be read.
//
// Thread rules: pure apart from the file-system look-ups; any thread.
#pragma once

#include <filesystem>

namespace platform {

enum class Presence {
  Present,  // something exists at the path (links followed): a file, a folder, ...
  Absent,   // nothing there, in a folder that exists and can be read; or a path through a file
  Unknown,  // the look-up failed otherwise, or the folder is missing or cannot be read
};

// The presence of path (links followed).  A broken link in an existing
// folder is Absent.  A relative path is taken from the working folder.
Presence presence_of(const std::filesystem::path& path);

}  // namespace platform
