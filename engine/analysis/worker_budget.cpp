/*
 * Chooses a thread count from an environment variable, the processors open to the caller and the
 * kernel's list of performance cores. polite_thread_count gathers the three inputs, and
 * worker_budget decides between them without touching the system. An input that cannot be read or
 * parsed becomes nullopt, which moves the decision on to the next rule.
 */
#include "engine/analysis/worker_budget.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

namespace engine {
namespace {

constexpr unsigned kUnknownParallelism = 4;
constexpr unsigned kLeftFree = 2;
// Linux lists the logical processors of a hybrid processor's performance
// cores here, as a CPU list ("0-15" or "0-3,8-11").
constexpr const char* kPerformanceCoresFile = "/sys/devices/cpu_core/cpus";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A whole decimal number with an optional leading "+", nothing else.
std::optional<unsigned> parse_count(std::string_view s) {
  // std::from_chars does not accept a leading plus, so one is removed here; "++4" still fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Overflow shows in ec, and trailing characters, as in "8x", in end stopping short.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<unsigned> available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the processors the calling thread may use, which can be fewer than
  // the machine has. If the call fails, the standard library's figure is used, where 0 means
  // unknown.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  if (n > 0) return n;
  return std::nullopt;
}

// The number of processors in a CPU list such as "0-3,8-11"; nothing when
// the text is not one.
std::optional<unsigned> count_cpu_list(std::string_view list) {
  list = trim(list);
  if (list.empty()) return std::nullopt;
  unsigned count = 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const std::size_t dash = item.find('-');
    const auto first = parse_count(item.substr(0, dash));
    // A single number is a range of one. "0-3,8-11" adds 4 and 4 to give 8, and a reversed range
    // rejects the whole list.
    const auto last = dash == std::string_view::npos ? first : parse_count(item.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    count += *last - *first + 1;
  }
  return count;
}

std::optional<unsigned> performance_core_count() {
  std::ifstream file(kPerformanceCoresFile);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return count_cpu_list(line);
}

}  // namespace

unsigned worker_budget(std::optional<std::string_view> max_threads_env, std::optional<unsigned> parallelism,
                       std::optional<unsigned> performance_cores) {
  if (max_threads_env) {
    // Zero or unreadable text falls through to the rules below instead of failing.
    if (const auto n = parse_count(trim(*max_threads_env)); n && *n > 0) return *n;
  }
  const unsigned n = parallelism.value_or(kUnknownParallelism);
  // A count above n can arise when affinity restricts the process: with 8 performance cores but n
  // = 4, this is skipped and the result is 2.
  if (performance_cores && *performance_cores > 0 && *performance_cores <= n) return *performance_cores;
  // The comparison comes first because the unsigned subtraction would wrap for n = 1.
  return n > kLeftFree ? n - kLeftFree : 1;
}

unsigned polite_thread_count() {
  const char* env = std::getenv("CORVANE_MAX_THREADS");
  return worker_budget(env != nullptr ? std::optional<std::string_view>(env) : std::nullopt, available_parallelism(),
                       performance_core_count());
}

}  // namespace engine
