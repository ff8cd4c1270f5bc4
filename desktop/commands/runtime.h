// The task runtime of the commands: command tasks on one pool of worker
// threads and their long work (decoding, analysis, rendering, external
// programs) on a second, blocking pool.
//
// Both pools grow on demand: work goes to an idle thread, or to a new thread
// when none is idle, up to a ceiling (kMaxTaskThreads, kMaxBlockingThreads)
// beyond which it waits its turn in submission order.  A task that awaits
// its blocking work keeps its own thread, so a long command never holds up
// another one.  Threads are kept for reuse until the runtime ends.
//
// Thread rules: spawn and spawn_blocking may be called from any thread,
// tasks and blocking work included.  The destructor waits until every task
// and every blocking closure has finished (also those started while it
// waits), then joins all threads; nothing may be spawned after it returns.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace desktop::commands {

inline constexpr std::size_t kMaxTaskThreads = 256;
inline constexpr std::size_t kMaxBlockingThreads = 64;

// A pool of threads that grows on demand, as described above.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues work.  Fails with "cannot start a worker thread: {}" only when the
  // pool has no thread at all and none can be started; the work is then
  // dropped.  An exception escaping work is written to standard error and
  // the thread carries on.
  std::expected<void, std::string> submit(std::move_only_function<void()> work);

 private:
  void serve();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Why blocking work gave no value: the text of the exception it threw, or
// of the failure to start it.
struct JoinError {
  std::string text;
};

// The pending result of one blocking closure.  Move-only; wait() once.
template <class T>
class Blocking {
 public:
  explicit Blocking(std::future<std::expected<T, JoinError>> future) : future_(std::move(future)) {}
  explicit Blocking(JoinError error) : error_(std::move(error)) {}

  // Blocks the calling thread until the closure has finished; its value, or
  // the JoinError when it threw or never started.
  std::expected<T, JoinError> wait() {
    if (!future_.valid()) return std::unexpected(error_);
    return future_.get();
  }

 private:
  std::future<std::expected<T, JoinError>> future_;
  JoinError error_;
};

class Runtime {
 public:
  Runtime();
  ~Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs task on a worker thread.  Errors as WorkerPool::submit.
  std::expected<void, std::string> spawn(std::move_only_function<void()> task);

  // Runs work (a callable taking no arguments, moved in) on the blocking
  // pool.  An exception thrown by work becomes the JoinError carrying its
  // what() text ("unknown exception" for anything not a std::exception).
  template <class F>
  Blocking<std::invoke_result_t<F&>> spawn_blocking(F work) {
    using T = std::invoke_result_t<F&>;
    std::promise<std::expected<T, JoinError>> promise;
    auto future = promise.get_future();
    auto job = [work = std::move(work), promise = std::move(promise)]() mutable {
      promise.set_value(run_catching<T>(work));
    };
    if (auto started = blocking_.submit(std::move(job)); !started) {
      return Blocking<T>(JoinError{std::move(started.error())});
    }
    return Blocking<T>(std::move(future));
  }

 private:
  template <class T, class F>
  static std::expected<T, JoinError> run_catching(F& work) {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        return {};
      } else {
        return work();
      }
    } catch (const std::exception& e) {
      return std::unexpected(JoinError{e.what()});
    } catch (...) {
      return std::unexpected(JoinError{"unknown exception"});
    }
  }

  // Tasks await blocking work, so the task pool is declared last: it is
  // drained first, while the blocking pool still serves.
  WorkerPool blocking_;
  WorkerPool tasks_;
};

}  // namespace desktop::commands
