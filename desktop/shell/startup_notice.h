// The launcher's feedback for a launch that opens no window of its own: a
// menu or dock shows a busy pointer for a launch until the launched program
// says it has started (DESKTOP_STARTUP_ID), which a program that hands over
// to one already running and ends must say itself.
#pragma once

namespace desktop::shell {

// Tells the display that this process's launch is complete; does nothing
// without a display or a launch id.  Main thread, while no shell runs.
void end_launch_feedback();

}  // namespace desktop::shell
