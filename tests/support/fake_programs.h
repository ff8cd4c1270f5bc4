// Stand-ins for outside programs (curl, yt-dlp): small shell scripts in a
// private folder put first on PATH.  Each script appends its arguments to
// <folder>/<name>.log, one per line with a "--" line after each run, prints
// <folder>/<name>.out when present and exits with <folder>/<name>.status
// (0 when absent).  A test that needs more writes its own script body.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dirs.h"
#include "tests/support/scoped_env.h"

namespace testsupport {

class FakePrograms {
 public:
  FakePrograms() : path_("PATH", dir_.path().string() + ":" + std::getenv("PATH")) {}

  const std::filesystem::path& folder() const { return dir_.path(); }

  // Installs the logging script under name; extra runs before the output
  // is printed (shell commands, may use "$@").
  void add(const std::string& name, const std::string& extra = "") {
    const auto d = dir_.path().string();
    const std::filesystem::path script = dir_.path() / name;
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << d << "/" << name
                          << ".log'; done\necho -- >> '" << d << "/" << name << ".log'\n"
                          << extra << "\n[ -f '" << d << "/" << name << ".out' ] && cat '" << d << "/" << name
                          << ".out'\nexit $(cat '" << d << "/" << name << ".status' 2>/dev/null || echo 0)\n";
    ::chmod(script.c_str(), 0755);
  }
  void output(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / (name + ".out")) << text;
  }
  void status(const std::string& name, int code) { std::ofstream(dir_.path() / (name + ".status")) << code; }
  std::string log(const std::string& name) const {
    std::ifstream in(dir_.path() / (name + ".log"));
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  platform::ScopedTempDir dir_;
  ScopedEnv path_;
};

}  // namespace testsupport
