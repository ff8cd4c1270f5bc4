// Owning handles for GLib memory, so every reference the shell takes is
// released on every path.
#pragma once

#include <glib-object.h>

#include <memory>

namespace desktop::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// One strong reference to a GObject; adopts the reference it is given.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

// A string (or other block) allocated by GLib.
using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace desktop::shell
