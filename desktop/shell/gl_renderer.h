// Whether this display's OpenGL is drawn by the CPU.
#pragma once

#include <filesystem>

namespace desktop::shell {

// Whether the device folder dev holds a device that a GL driver could draw
// with in hardware: a DRM node (dri/card* or dri/renderD*) or the control
// device of NVIDIA's own driver (nvidiactl).  Only looks at names.  Any
// thread.
bool has_gl_device(const std::filesystem::path& dev = "/dev");

// True when this machine has no GL device (has_gl_device), so that Mesa can
// only draw on the CPU, or when an OpenGL context made on the default
// display reports one of Mesa's software rasterisers (llvmpipe, softpipe,
// swrast) as its renderer.  False when it reports a hardware renderer or,
// with a GL device present, no context can be made.  Without a GL device
// no context is made: making one loads the GL driver and its shader
// compiler, which costs a slow machine a few hundred milliseconds of its
// start.  Main thread, after GTK is initialised.
bool gl_renders_in_software();

}  // namespace desktop::shell
