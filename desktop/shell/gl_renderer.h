// Whether this display's OpenGL is drawn by the CPU.
#pragma once

namespace desktop::shell {

// True when an OpenGL context made on the default display reports one of
// Mesa's software rasterisers (llvmpipe, softpipe, swrast) as its renderer.
// False when it reports a hardware renderer or no context can be made.
// Main thread, after GTK is initialised.
bool gl_renders_in_software();

}  // namespace desktop::shell
