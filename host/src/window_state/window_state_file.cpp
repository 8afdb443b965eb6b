/*
 * Moves the window states between disk and memory. Loading opens the file, checks the open
 * descriptor, reads up to a limit and hands the text to parseWindowStates. Storing creates the
 * folders, leaves the writing to replaceFileAtomically and turns the step that failed into a text.
 * No state is kept between calls.
 */
#include "window_state/window_state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/atomic_file.hpp"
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

// The error number arrives by value, so calls made while building the text cannot change it.
std::string systemError(std::string_view what, const fs::path& path, int error) {
  return texts::fileFailure(what, path.string(), std::strerror(error));
}

// Goes down the path one part at a time: /a/b tries /, /a and /a/b. Folders that exist already
// keep their mode.
Result<void> createFolders(const fs::path& folder) {
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      return fail(systemError(texts::kCannotCreate, prefix, errno));
    }
  }
  // EEXIST is also reported for a plain file of that name, so the final path is checked to be a
  // folder. stat follows links, so a link to a folder passes. An empty path skips the loop and
  // fails here.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail(texts::notAFolder(folder.string()));
  }
  return {};
}

}  // namespace

Result<WindowStateMap> loadWindowStateFile(const fs::path& file) {
  // Non-blocking, so a FIFO put in the file's place cannot hold up the start.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    // ENOTDIR means that a part of the path is not a folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) {
      return WindowStateMap{};
    }
    return fail(systemError(texts::kCannotOpen, file, errno));
  }
  // Asking the descriptor, not the path, checks the very file that will be read.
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
    // Checked again while reading, since the file may grow after fstat.
    if (text.size() > kMaxFileSize) {
      return fail(texts::windowStateTooLarge(file.string()));
    }
  }
  // An empty file fails here as invalid JSON, unlike an absent one, which gives an empty map.
  return parseWindowStates(text);
}

Result<void> storeWindowStateFile(const fs::path& file, std::string_view text) {
  // The folder must exist first, because the temporary file is created in it.
  if (auto created = createFolders(file.parent_path()); !created) {
    return created;
  }
  // The process's file-creation mask cannot widen the mode, but make it exact all the same.
  const auto failure =
      replaceFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                            AtomicWriteOptions{kFileMode, kFileMode, std::nullopt});
  if (!failure) {
    return {};
  }
  // This wording stands for the Write and SyncFolder steps, which leave it unchanged in the
  // switch.
  std::string_view what = texts::kCannotWrite;
  switch (failure->step) {
    case AtomicWriteStep::CreateTemporary:
      what = texts::kCannotCreate;
      break;
    case AtomicWriteStep::SetMode:
      what = texts::kCannotSetMode;
      break;
    case AtomicWriteStep::Replace:
      what = texts::kCannotReplace;
      break;
    case AtomicWriteStep::Write:
    case AtomicWriteStep::SyncFolder:
      break;
  }
  return fail(systemError(what, failure->path, failure->error));
}

}  // namespace zemo
