/*
 * Checks that a device folder counts as having a GL device only for certain entries in it, using
 * throwaway folders filled from a table of names.
 */
#include "desktop/shell/gl_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dirs.h"

namespace {

namespace fs = std::filesystem;

// Device folders made of plain files under the names a GL driver opens.
TEST(GlRenderer, AGlDeviceIsADrmNodeOrNvidiasControlDevice) {
  const struct {
    std::vector<std::string> files;
    bool device;
  } cases[] = {
      {{}, false},
      {{"null", "zero", "input/event0", "snd/controlC0"}, false},
      {{"dri/by-path/pci-0000:00:02.0-card"}, false},
      {{"dri/renderD128"}, true},
      {{"dri/card0"}, true},
      {{"nvidiactl", "nvidia0"}, true},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so files of an earlier one cannot turn a later answer true.
    const platform::ScopedTempDir dev("corvane-gl-dev-");
    for (const auto& name : c.files) {
      fs::create_directories((dev.path() / name).parent_path());
      std::ofstream(dev.path() / name).put('x');
    }
    EXPECT_EQ(desktop::shell::has_gl_device(dev.path()), c.device) << ::testing::PrintToString(c.files);
  }
  // A folder that does not exist gives false, not an exception.
  EXPECT_FALSE(desktop::shell::has_gl_device("/no/such/folder"));
}

}  // namespace
