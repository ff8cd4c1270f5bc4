#include <cstdio>

#include <nlohmann/json.hpp>

#include "tools/probe_commands.h"

namespace probe {

int tempo(const std::string& path) {
  std::fprintf(stderr, "tempo: not built yet (%s)\n", path.c_str());
  return 1;
}

}  // namespace probe
