#include "desktop/commands/runtime.h"

#include <cstdio>
#include <system_error>

namespace desktop::commands {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Work still running may submit more and so start new threads; join in
  // rounds until a round finds none.
  for (;;) {
    std::vector<std::thread> round;
    {
      std::lock_guard lock(mutex_);
      round.swap(threads_);
    }
    if (round.empty()) break;
    for (auto& t : round) t.join();
  }
}

std::expected<void, std::string> WorkerPool::submit(std::move_only_function<void()> work) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(work));
  // Idle threads each take one item; only items beyond them need a thread.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error& e) {
      if (threads_.empty() && idle_ == 0) {
        queue_.pop_back();
        return std::unexpected(std::string("cannot start a worker thread: ") + e.what());
      }
      // A running thread takes the item when it is done with its own.
    }
  }
  lock.unlock();
  wake_.notify_one();
  return {};
}

void WorkerPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      ++idle_;
      wake_.wait(lock);
      --idle_;
    }
    if (queue_.empty()) return;  // stopping, and nothing is left
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Corvane] worker: uncaught exception: %s\n", e.what());
    } catch (...) {
      std::fputs("[Corvane] worker: uncaught exception\n", stderr);
    }
    work = nullptr;  // release what the work captured before taking the lock
    lock.lock();
  }
}

Runtime::Runtime() : blocking_(kMaxBlockingThreads), tasks_(kMaxTaskThreads) {}

std::expected<void, std::string> Runtime::spawn(std::move_only_function<void()> task) {
  return tasks_.submit(std::move(task));
}

}  // namespace desktop::commands
