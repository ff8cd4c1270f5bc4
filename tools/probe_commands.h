// Subcommands of corvane-probe.  Each takes the file path, prints one JSON
// object on standard output and returns the process exit status.
#pragma once

#include <string>

namespace probe {

int tempo(const std::string& path);
int key(const std::string& path);
int grid(const std::string& path);
int analyze(const std::string& path);

}  // namespace probe
