/*
 * Runs posted functions on the main thread in the order they came: post() appends under the lock
 * and schedules an idle source only when none is pending, and that source drains the queue until
 * it is empty.
 */
#include "platform/linux/main_thread_queue.hpp"

namespace zemo::gtk {

MainThreadQueue::~MainThreadQueue() {
  std::lock_guard guard(lock_);
  if (source_ != 0) {
    g_source_remove(source_);
  }
}

void MainThreadQueue::post(std::function<void()> task) {
  std::lock_guard guard(lock_);
  tasks_.push_back(std::move(task));
  if (source_ == 0) {
    // g_idle_add_full attaches to the default context, which the main thread runs.
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::dispatch, this, nullptr);
  }
}

gboolean MainThreadQueue::dispatch(gpointer self) {
  static_cast<MainThreadQueue*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainThreadQueue::drain() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard guard(lock_);
      if (tasks_.empty()) {
        source_ = 0;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the lock released, so a task may itself call post(); what it adds is run by this
    // same loop.
    task();
  }
}

}  // namespace zemo::gtk
