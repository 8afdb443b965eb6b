#include "window_state/window_state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "core/error_texts.hpp"
#include "core/unique_fd.hpp"
#include "window_state/window_state_json.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;

// A real file holds a few hundred bytes a window; anything far larger is not ours and is not read.
constexpr std::size_t kMaxFileSize = std::size_t{1024} * 1024;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

std::string systemError(std::string_view what, const fs::path& path, int error) {
  return texts::fileFailure(what, path.string(), std::strerror(error));
}

Result<void> createFolders(const fs::path& folder) {
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      return fail(systemError(texts::kCannotCreate, prefix, errno));
    }
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail(texts::notAFolder(folder.string()));
  }
  return {};
}

int writeAll(int fd, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return errno;
    }
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

std::string randomSuffix() {
  std::random_device source;
  std::uniform_int_distribution<unsigned> digit(0, 15);
  std::string suffix;
  for (int i = 0; i < 12; ++i) {
    suffix += "0123456789abcdef"[digit(source)];
  }
  return suffix;
}

}  // namespace

Result<WindowStateMap> loadWindowStateFile(const fs::path& file) {
  // Non-blocking, so a FIFO put in the file's place cannot hold up the start.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return WindowStateMap{};
    }
    return fail(systemError(texts::kCannotOpen, file, errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return fail(systemError(texts::kCannotRead, file, errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return fail(texts::notARegularFile(file.string()));
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) {
    return fail(texts::windowStateTooLarge(file.string()));
  }
  std::string text;
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return fail(systemError(texts::kCannotRead, file, errno));
    }
    if (count == 0) {
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(count));
    if (text.size() > kMaxFileSize) {
      return fail(texts::windowStateTooLarge(file.string()));
    }
  }
  return parseWindowStates(text);
}

Result<void> storeWindowStateFile(const fs::path& file, std::string_view text) {
  const fs::path folder = file.parent_path();
  if (auto created = createFolders(folder); !created) {
    return created;
  }
  fs::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temporary = folder / (file.filename().string() + "." + randomSuffix() + ".tmp");
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                    kFileMode));
    if (!fd && errno != EEXIST) {
      return fail(systemError(texts::kCannotCreate, temporary, errno));
    }
  }
  if (!fd) {
    return fail(systemError(texts::kCannotCreate, temporary, EEXIST));
  }
  auto failWith = [&temporary](std::string_view what, int error) -> Result<void> {
    ::unlink(temporary.c_str());
    return fail(systemError(what, temporary, error));
  };
  // The process's file-creation mask cannot widen the mode, but make it exact all the same.
  if (::fchmod(fd.get(), kFileMode) != 0) {
    return failWith(texts::kCannotSetMode, errno);
  }
  if (const int error = writeAll(fd.get(), text); error != 0) {
    return failWith(texts::kCannotWrite, error);
  }
  if (::fsync(fd.get()) != 0) {
    return failWith(texts::kCannotWrite, errno);
  }
  if (fd.close() != 0) {
    return failWith(texts::kCannotWrite, errno);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    return failWith(texts::kCannotReplace, errno);
  }
  if (UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory) {
    ::fsync(directory.get());
  }
  return {};
}

}  // namespace zemo
