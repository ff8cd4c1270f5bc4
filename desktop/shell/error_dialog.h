// A message a user who started the program from a menu can see: there is
// no terminal to read standard error from.
#pragma once

#include <string>

namespace desktop::shell {

// Shows `text` under the heading "Corvane cannot start" in a modal error
// dialog titled "Corvane" and returns when
// the user closes it; does nothing when no display can be opened.  Main
// thread, while no shell runs.
void show_error_dialog(const std::string& text);

}  // namespace desktop::shell
