/*
 * Opens the file first and judges it by its descriptor, so replacing the path in between cannot
 * change which file was checked.
 */
#include "commands/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/error_texts.hpp"

namespace zemo {

Result<UniqueFd> openRegularFile(const std::filesystem::path& path, int flags, mode_t mode,
                                 std::string_view shownPath) {
  // O_NONBLOCK: opening a pipe without a writer (or reader) returns at once instead of waiting for one.
  UniqueFd file(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
  if (!file) {
    return fail(texts::openFileFailed(shownPath, std::strerror(errno)));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return fail(texts::openFileFailed(shownPath, std::strerror(errno)));
  }
  if (!S_ISREG(info.st_mode)) {
    return fail(texts::openFileFailed(shownPath, texts::kNotRegularFile));
  }
  // Non-blocking mode was needed for the open alone. Only that bit is cleared from the current
  // status flags, so others the caller asked for, such as O_APPEND, survive.
  const int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return fail(texts::openFileFailed(shownPath, std::strerror(errno)));
  }
  return file;
}

}  // namespace zemo
