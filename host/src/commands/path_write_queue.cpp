/*
 * Keeps one line of slots per path and lets a turn proceed when its own slot reaches the front.
 * Taking a turn appends a slot under the queue's mutex; ending one marks its slot, drops ended
 * slots from the front and wakes the waiters. Turns hold a bare pointer to the queue, so it must
 * outlive them.
 */
#include "commands/path_write_queue.hpp"

#include <utility>

namespace zemo {

struct PathWriteQueue::Turn::Slot {
  bool ended = false;
};

PathWriteQueue::Turn::Turn(PathWriteQueue* queue, std::filesystem::path path, std::shared_ptr<Slot> slot)
    : queue_(queue), path_(std::move(path)), slot_(std::move(slot)) {}

PathWriteQueue::Turn::Turn(Turn&& other) noexcept
    : queue_(std::exchange(other.queue_, nullptr)),
      path_(std::move(other.path_)),
      slot_(std::move(other.slot_)) {}

PathWriteQueue::Turn& PathWriteQueue::Turn::operator=(Turn&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  // The turn held so far must end before its fields are overwritten, or its slot would block the
  // path for good. Assigning an empty Turn therefore ends a turn early.
  release();
  queue_ = std::exchange(other.queue_, nullptr);
  path_ = std::move(other.path_);
  slot_ = std::move(other.slot_);
  return *this;
}

PathWriteQueue::Turn::~Turn() { release(); }

void PathWriteQueue::Turn::wait() const {
  if (queue_ == nullptr) {
    return;
  }
  std::unique_lock lock(queue_->mutex_);
  queue_->changed_.wait(lock, [this] { return queue_->waiting_[path_].front() == slot_; });
}

// A turn that ends before its predecessors (a command refused after arriving) is skipped when they end.
void PathWriteQueue::Turn::release() {
  if (queue_ == nullptr) {
    return;
  }
  {
    std::lock_guard lock(queue_->mutex_);
    slot_->ended = true;
    // The entry is sure to exist: a slot stays in its line until it is marked ended.
    auto found = queue_->waiting_.find(path_);
    auto& line = found->second;
    while (!line.empty() && line.front()->ended) {
      line.pop_front();
    }
    if (line.empty()) {
      queue_->waiting_.erase(found);
    }
  }
  // One condition variable serves all paths, so every waiter has to wake and check its own front.
  queue_->changed_.notify_all();
  queue_ = nullptr;
}

PathWriteQueue::Turn PathWriteQueue::take(const std::filesystem::path& path) {
  auto slot = std::make_shared<Turn::Slot>();
  std::lock_guard lock(mutex_);
  waiting_[path].push_back(slot);
  return {this, path, std::move(slot)};
}

}  // namespace zemo
