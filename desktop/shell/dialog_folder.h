// Where the native save and folder dialogs start when the page names no
// folder of its own: the user's music folder, where a DJ keeps songs and
// mixes, rather than the program's working directory.
#pragma once

#include <optional>
#include <string>

namespace desktop::shell {

// The folder `xdg-user-dir MUSIC` prints (the music folder set in
// $XDG_CONFIG_HOME/user-dirs.dirs, or the home folder when none is set)
// when it is an existing folder given by an absolute path; else $HOME when
// that is an existing folder; else nullopt.  Starts a short child process
// and blocks until it ends.  Any thread.
std::optional<std::string> dialog_start_folder();

}  // namespace desktop::shell
