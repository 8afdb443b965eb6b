#include "platform/posix/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error_texts.hpp"

namespace zemo {

namespace {

constexpr int kAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the file open as `fd`.
bool stillNamed(const std::filesystem::path& path, int fd) {
  struct stat named {};
  struct stat open {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && sameFile(named, open);
}

}  // namespace

Result<std::optional<FolderLock>> FolderLock::acquire(const std::filesystem::path& lockFile) {
  // The holder removes the file as it lets go, so a file opened just before that guards nothing: after
  // locking, the path must still name the file locked, else start again with whatever is there now.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    UniqueFd fd(
        ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (!fd) {
      return fail(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
      return fail(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
      return fail(std::string(texts::kLockFileNotRegular));
    }
    int locked = 0;
    do {
      locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) {
        return std::optional<FolderLock>();
      }
      return fail(std::strerror(errno));
    }
    if (stillNamed(lockFile, fd.get())) {
      return std::optional<FolderLock>(FolderLock(lockFile, std::move(fd)));
    }
  }
  return fail(std::string(texts::kLockFileKeepsChanging));
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    fd_ = std::move(other.fd_);
  }
  return *this;
}

void FolderLock::release() {
  if (!fd_) {
    return;
  }
  // Removed while still locked, so a waiting instance either sees the file gone or fails to lock it.
  if (stillNamed(file_, fd_.get())) {
    ::unlink(file_.c_str());
  }
  fd_.reset();
}

}  // namespace zemo
