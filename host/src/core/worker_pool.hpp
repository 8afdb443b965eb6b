#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zemo {

// Runs the long host commands off the main thread. Threads start on first use; the destructor
// finishes the queued tasks and joins.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 4) : threadCount_(threads == 0 ? 1 : threads) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);
  // Runs what is queued and joins, so no task outlives what its replies reach. A task posted afterwards
  // runs on the caller's thread rather than be lost.
  void finish();

 private:
  void run();

  unsigned threadCount_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  bool finished_ = false;
};

}  // namespace zemo
