// Moving work between the GTK main thread, which alone may touch the window
// and the web view, and background threads.
#pragma once

#include <functional>

namespace desktop::shell {

// Runs `task` on the main thread: at once when called from the thread that
// runs the main loop, else queued to that loop, also while no loop runs (the
// task then waits for one; one queued after the loop has ended never runs).
// Safe from any thread; never runs `task` on a thread other than the loop's.
void run_on_main(std::function<void()> task);

// Runs `work` on a thread of GLib's worker pool and then `done` on the main
// thread.  Nothing of `work` may touch GTK.  Main thread only.
void run_in_background(std::function<void()> work, std::function<void()> done);

}  // namespace desktop::shell
