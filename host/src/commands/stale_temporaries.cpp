/*
 * Clears leftover temporaries from one folder in two passes: it collects the matching names, then
 * checks and unlinks them one by one. Both passes work through a descriptor of the folder opened
 * once, so renaming the folder meanwhile cannot redirect the removal. An entry that cannot be
 * removed is counted and the loop goes on; only a folder that cannot be opened or listed fails the
 * call.
 */
#include "commands/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/temporary_name.hpp"
#include "core/unique_fd.hpp"

namespace zemo {

namespace {

struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

// The names in the folder that have the temporaries' form; listed before anything is removed.
Result<std::vector<std::string>> temporaryNames(int folder) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so the listing gets a
  // duplicate and the caller's stays open for the removals.
  const int listingFd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listingFd < 0) {
    return fail(std::strerror(errno));
  }
  std::unique_ptr<DIR, CloseListing> listing(::fdopendir(listingFd));
  if (!listing) {
    const int error = errno;
    ::close(listingFd);
    return fail(std::strerror(error));
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (isTemporaryFileName(entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  if (errno != 0) {
    return fail(std::strerror(errno));
  }
  return names;
}

}  // namespace

Result<TemporaryCleanup> removeStaleTemporaries(const std::filesystem::path& folder) {
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) {
    if (errno == ENOENT) {
      return TemporaryCleanup{};
    }
    return fail(std::strerror(errno));
  }
  auto names = temporaryNames(directory.get());
  if (!names) {
    return names.failure();
  }

  TemporaryCleanup cleanup;
  auto keep = [&cleanup](int error) {
    cleanup.left += 1;
    if (cleanup.firstError.empty()) {
      cleanup.firstError = std::strerror(error);
    }
  };
  for (const std::string& name : *names) {
    struct stat info {};
    if (::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that is already gone needs no removal and is counted neither as removed nor as
      // left.
      if (errno != ENOENT) {
        keep(errno);
      }
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      continue;  // not something the writer makes
    }
    // unlinkat never follows a link: had the name just become one, the link itself would go, not its target.
    if (::unlinkat(directory.get(), name.c_str(), 0) != 0) {
      if (errno != ENOENT) {
        keep(errno);
      }
      continue;
    }
    cleanup.removed += 1;
  }
  return cleanup;
}

}  // namespace zemo
