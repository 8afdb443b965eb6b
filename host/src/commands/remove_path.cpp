#include "commands/remove_path.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commands/command_args.hpp"
#include "core/error_texts.hpp"
#include "core/unique_fd.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRemove = "files.remove";

// One folder of the tree being removed: its descriptor, its canonical path (what the scope judges) and the
// path as failure texts show it.
struct Folder {
  int fd;
  fs::path canonical;
  std::string shown;
};

Result<std::vector<std::string>> entriesOf(const Folder& folder) {
  // fdopendir takes the descriptor it is given; give it a copy so the folder keeps its own.
  const int copy = ::dup(folder.fd);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    const int error = errno;
    if (copy >= 0) {
      ::close(copy);
    }
    return fail(texts::removePathFailed(folder.shown, std::strerror(error)));
  }
  // The copy shares its reading position with the folder's descriptor, which an earlier pass left at the end.
  ::rewinddir(listing);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) {
    return fail(texts::removePathFailed(folder.shown, std::strerror(error)));
  }
  return names;
}

// Goes through the tree below `folder` without following links: with `remove` false it only checks that the
// scope admits every path; with `remove` true it checks again (the tree may have changed) and removes.
Result<void> walk(const Folder& folder, const FileScope& scope, bool remove) {
  auto names = entriesOf(folder);
  if (!names) {
    return names.failure();
  }
  for (const std::string& name : *names) {
    const Folder child{-1, folder.canonical / name, folder.shown + "/" + name};
    if (!scope.allows(child.canonical)) {
      return fail(texts::forbiddenPath(child.shown));
    }
    struct stat info {};
    if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(texts::metadataFailed(child.shown, std::strerror(errno)));
    }
    if (S_ISDIR(info.st_mode)) {
      const UniqueFd inner(
          ::openat(folder.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!inner) {
        return fail(texts::removePathFailed(child.shown, std::strerror(errno)));
      }
      if (auto below = walk(Folder{inner.get(), child.canonical, child.shown}, scope, remove); !below) {
        return below;
      }
    }
    if (remove && ::unlinkat(folder.fd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
      return fail(texts::removePathFailed(child.shown, std::strerror(errno)));
    }
  }
  return {};
}

Result<void> removeTree(const FilePath& path, const FileScope& scope) {
  const UniqueFd root(::open(path.canonical.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) {
    return fail(texts::removePathFailed(path.text, std::strerror(errno)));
  }
  const Folder top{root.get(), path.canonical, path.text};
  if (auto checked = walk(top, scope, false); !checked) {
    return checked;
  }
  if (auto removed = walk(top, scope, true); !removed) {
    return removed;
  }
  if (::rmdir(path.canonical.c_str()) != 0) {
    return fail(texts::removePathFailed(path.text, std::strerror(errno)));
  }
  return {};
}

}  // namespace

CommandOutcome removePath(const FilePath& path, bool recursive, const FileScope& scope) {
  struct stat info {};
  if (::lstat(path.path.c_str(), &info) != 0) {
    return fail(texts::metadataFailed(path.text, std::strerror(errno)));
  }
  if (S_ISDIR(info.st_mode) && recursive) {
    if (auto removed = removeTree(path, scope); !removed) {
      return removed.failure();
    }
    return nullptr;
  }
  const int result = S_ISDIR(info.st_mode) ? ::rmdir(path.path.c_str()) : ::unlink(path.path.c_str());
  if (result != 0) {
    return fail(texts::removePathFailed(path.text, std::strerror(errno)));
  }
  return nullptr;
}

Result<PreparedRemove> prepareRemove(const nlohmann::json& args, const FileScope& scope,
                                     PathWriteQueue& queue) {
  const CommandArgs reader(kRemove, args);
  auto text = reader.requiredString("path");
  if (!text) {
    return text.failure();
  }
  auto path = checkFilePath(*text, kRemove, scope);
  if (!path) {
    return path.failure();
  }
  auto options = reader.optionalObject("options");
  if (!options) {
    return options.failure();
  }
  auto recursive = reader.nested(options->value_or(nlohmann::json::object())).optionalBool("recursive");
  if (!recursive) {
    return recursive.failure();
  }
  auto turn = queue.take(path->canonical);
  return PreparedRemove(std::move(*path), recursive->value_or(false), scope, std::move(turn));
}

CommandOutcome PreparedRemove::run() {
  turn_.wait();
  auto outcome = removePath(path_, recursive_, *scope_);
  turn_ = PathWriteQueue::Turn();
  return outcome;
}

}  // namespace zemo
