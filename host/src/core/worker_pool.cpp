/*
 * One locked queue feeds a fixed set of threads, which the first post() starts and which take
 * tasks in the order posted. Tasks run with the lock released, so a task may itself call post().
 */
#include "core/worker_pool.hpp"

#include "core/log.hpp"

namespace zemo {
namespace {

void runGuarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& failure) {
    log::error(std::string("worker task failed: ") + failure.what());
  }
}

}  // namespace

WorkerPool::~WorkerPool() { finish(); }

void WorkerPool::finish() {
  {
    std::lock_guard guard(lock_);
    if (stopping_) {
      return;
    }
    stopping_ = true;
  }
  wake_.notify_all();
  // Read without the lock: once stopping_ is set, post() adds no more threads.
  for (auto& thread : threads_) {
    thread.join();
  }
  std::lock_guard guard(lock_);
  finished_ = true;
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::unique_lock guard(lock_);
    // Without threads nobody would take the task from the queue, so it runs here, after unlocking.
    if (finished_ || (stopping_ && threads_.empty())) {
      guard.unlock();
      runGuarded(task);
      return;
    }
    if (threads_.empty()) {
      for (unsigned i = 0; i < threadCount_; ++i) {
        threads_.emplace_back([this] { run(); });
      }
    }
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
      // Stopping alone ends no thread; the queue must be empty too.
      if (tasks_.empty()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    runGuarded(task);
  }
}

}  // namespace zemo
