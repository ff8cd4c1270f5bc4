/*
 * Walks the numeric entries of /proc, keeps those whose command name matches, and climbs each
 * one's parent links until the ancestor turns up. Nothing is cached, so each call reads /proc
 * afresh, and a process that exits midway simply counts as no match.
 */
#include "bench/web_process.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace bench {
namespace {

namespace fs = std::filesystem;

// The parent pid of the process pid, or nothing.
std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name is in parentheses and may hold blanks: read past it.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Skips the parenthesis and the blank after it: "42 (a) b) S 7" leaves "S 7", so the parent is
  // 7.
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

std::string command_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Whether pid descends from ancestor.
bool descends_from(pid_t pid, pid_t ancestor) {
  // Ends at init or after 16 parents, so the climb is bounded even if pids change underneath it.
  for (int depth = 0; depth < 16 && pid > 1; ++depth) {
    const auto parent = parent_of(pid);
    if (!parent) return false;
    if (*parent == ancestor) return true;
    pid = *parent;
  }
  return false;
}

}  // namespace

std::vector<pid_t> web_processes(pid_t ancestor) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // The kernel cuts comm to 15 characters, hence the missing final "s".
    if (command_name(pid).rfind("WebKitWebProces", 0) == 0 && descends_from(pid, ancestor)) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // VmRSS is in kB: 204800 gives 200.
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1.0;
}

}  // namespace bench
