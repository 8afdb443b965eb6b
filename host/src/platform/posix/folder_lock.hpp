#pragma once

// An exclusive advisory lock (flock) held through a lock file, for as long as this process keeps it.

#include <filesystem>
#include <optional>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace zemo {

class FolderLock {
 public:
  // Takes the lock of `lockFile`, creating the file (0600) when missing. No value: another open file holds
  // it (another process, or another FolderLock here). The descriptor is close-on-exec, so nothing this
  // process starts (a web process, a restarted instance) inherits the lock. A link or a non-regular file in
  // its place is refused. Fails with the system's text.
  static Result<std::optional<FolderLock>> acquire(const std::filesystem::path& lockFile);

  FolderLock(FolderLock&&) noexcept = default;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { release(); }

  // Removes the lock file (while it is still this lock's) and lets the lock go; a second call does nothing.
  void release();
  bool held() const { return static_cast<bool>(fd_); }

 private:
  FolderLock(std::filesystem::path file, UniqueFd fd) : file_(std::move(file)), fd_(std::move(fd)) {}

  std::filesystem::path file_;
  UniqueFd fd_;
};

}  // namespace zemo
