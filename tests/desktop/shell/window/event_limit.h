// How long a window test waits for an event it needs: a display server's
// number, the driver, a window shown, a page in the state looked for.  On a
// busy machine a window was seen to take over 20 s to show, so the limit is
// long enough that slowness never fails a test; a hang still fails when it
// passes.  The programs' time limits in ctest lie well above it.
#pragma once

#include <chrono>

namespace shell_test {

inline constexpr std::chrono::seconds kEventLimit{90};

}  // namespace shell_test
