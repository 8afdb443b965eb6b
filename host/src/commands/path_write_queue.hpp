#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace zemo {

// Serialises writes to one path in the order the commands arrived, whichever worker runs them.
// Take a turn when the command arrives; wait for it on the worker.
class PathWriteQueue {
 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

    // Blocks until every earlier turn on the same path has ended.
    void wait() const;

   private:
    friend class PathWriteQueue;
    struct Slot;
    Turn(PathWriteQueue* queue, std::filesystem::path path, std::shared_ptr<Slot> slot);
    void release();

    PathWriteQueue* queue_ = nullptr;
    std::filesystem::path path_;
    std::shared_ptr<Slot> slot_;
  };

  Turn take(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::filesystem::path, std::deque<std::shared_ptr<Turn::Slot>>> waiting_;
};

}  // namespace zemo
