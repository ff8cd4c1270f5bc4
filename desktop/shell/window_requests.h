// Requests from later launches of the program to bring its window forward
// (see platform/single_instance.h).
#pragma once

#include <gtk/gtk.h>

namespace desktop::shell {

// Watches `request_fd` on the main loop: each time later launches have
// connected, their requests are taken and `app`'s first window is shown,
// raised and focused (none yet: nothing to show).  Answers the watch's
// source id, for g_source_remove.  Main thread; `app` outlives the watch.
guint watch_window_requests(int request_fd, GtkApplication* app);

}  // namespace desktop::shell
