// The worker budget: how many threads CPU-heavy outside work may use (the
// speech model's threads, the stem separator's math libraries), so that a
// long transcription or separation leaves the machine usable.
//
// Thread rules: safe from any thread; reads the environment and the system
// at every call, nothing is cached.
#pragma once

#include <optional>
#include <string_view>

namespace engine {

// The budget, always at least 1:
//  1. CORVANE_MAX_THREADS, when it holds a whole number above 0 (blanks
//     around it and a leading "+" allowed; a lone sign, other characters or
//     overflow are ignored), with no upper bound;
//  2. else the performance-core count the system reports, when it is above
//     0 and not above the available parallelism n (on Linux: the logical
//     processors of a hybrid processor's performance cores, as the kernel
//     lists them in /sys/devices/cpu_core/cpus; other processors report
//     none);
//  3. else n − 2, at least 1.
// n is the number of logical processors this process may run on, or 4 when
// it cannot be read.
unsigned polite_thread_count();

// The rule above on given inputs: the variable's text (nothing when unset),
// the available parallelism (nothing when unknown) and the performance-core
// count (nothing when the system reports none).  Pure.
unsigned worker_budget(std::optional<std::string_view> max_threads_env, std::optional<unsigned> available_parallelism,
                       std::optional<unsigned> performance_cores);

}  // namespace engine
