#include "updater/bundle_installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/atomic_file.hpp"
#include "core/bundle_description.hpp"
#include "core/error_texts.hpp"
#include "core/log.hpp"
#include "updater/package_archive.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;
namespace utext = texts::updater;
using utext::moveFailed;

// The folders an installation makes beside the bundle: ".<bundle>.<purpose>-XXXXXX".
constexpr std::string_view kStagedPurpose = "update";
constexpr std::string_view kAsidePurpose = "previous";
constexpr std::string_view kUniqueSuffix = "XXXXXX";
constexpr std::array<std::string_view, 2> kPurposes{kStagedPurpose, kAsidePurpose};

std::string besideName(const fs::path& bundle, std::string_view purpose) {
  return "." + bundle.filename().string() + "." + std::string(purpose) + "-";
}

Result<fs::path> makeFolderNextTo(const fs::path& bundle, std::string_view purpose) {
  std::string pattern =
      (bundle.parent_path() / (besideName(bundle, purpose) + std::string(kUniqueSuffix))).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(utext::noFolderNextTo(bundle.string(), std::strerror(errno)));
  }
  return fs::path(pattern);
}

// The staged folder gets the old bundle's permission bits (mkdtemp makes it 0700).
Result<void> copyMode(const fs::path& from, const fs::path& to) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) {
    return fail(utext::noModeCopied(to.string(), std::strerror(errno)));
  }
  if (::chmod(to.c_str(), info.st_mode & 07777) != 0) {
    return fail(utext::noModeCopied(to.string(), std::strerror(errno)));
  }
  return {};
}

// Every file and folder of the extracted tree, the tree's own folder last. A link is an entry of its
// folder and goes to the disk with it.
Result<void> syncTree(const fs::path& root, SwapSteps& steps) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) {
      break;
    }
    if (fs::is_regular_file(status) || fs::is_directory(status)) {
      if (auto synced = steps.sync(it->path(), fs::is_directory(status)); !synced) {
        return synced;
      }
    }
  }
  if (error) {
    return fail(utext::notSynced(root.string(), error.message()));
  }
  return steps.sync(root, true);
}

Result<void> checkStaged(const fs::path& staged, const InstallRequest& request) {
  auto description = recognizeBundle(staged, request.identifier);
  if (!description) {
    return fail(utext::packageNotABundle(description.error()));
  }
  auto version = SemanticVersion::parse(description->version);
  if (!version || std::is_neq(compareReleases(*version, request.version))) {
    return fail(utext::packageVersionDiffers(description->version, request.version.toString()));
  }
  struct stat info {};
  const fs::path executable = staged / description->executable;
  if (::lstat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    return fail(utext::packageWithoutExecutable(description->executable));
  }
  return {};
}

// The page keeps its files in a folder of this name inside the data folder (`-d` may name any folder).
constexpr std::string_view kStorageFolderName = "_zemo_storage_";

// A data folder someone placed inside the bundle would go with the old copy: the first one found.
std::optional<fs::path> storageFolderInside(const fs::path& bundle) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(bundle, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error) && it->path().filename() == kStorageFolderName) {
      return it->path();
    }
  }
  return std::nullopt;
}

// Puts `fresh` where `bundle` is; on success `old` names where the previous bundle now lies.
Result<void> swapIn(const fs::path& fresh, const fs::path& bundle, fs::path& old, SwapSteps& steps) {
  bool supported = true;
  auto exchanged = steps.exchange(fresh, bundle, supported);
  if (exchanged) {
    old = fresh;
    return {};
  }
  if (supported) {
    return fail(moveFailed(exchanged.error()));
  }
  // No atomic exchange here: move the bundle aside, move the new one in, and move the old one back if
  // that fails.
  auto aside = makeFolderNextTo(bundle, kAsidePurpose);
  if (!aside) {
    return aside.failure();
  }
  if (auto moved = steps.rename(bundle, *aside); !moved) {
    (void)steps.removeAll(*aside);
    return fail(moveFailed(moved.error()));
  }
  if (auto moved = steps.rename(fresh, bundle); !moved) {
    if (auto back = steps.rename(*aside, bundle); !back) {
      log::error(utext::notMovedBack(aside->string(), back.error()));
    }
    return fail(moveFailed(moved.error()));
  }
  old = *aside;
  return {};
}

}  // namespace

Result<void> SwapSteps::exchange(const fs::path& a, const fs::path& b, bool& supported) {
  supported = true;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return {};
  }
  const int error = errno;
  supported = !(error == EINVAL || error == ENOSYS || error == ENOTSUP);
  return fail(std::strerror(error));
}

Result<void> SwapSteps::rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) {
    return {};
  }
  return fail(std::strerror(errno));
}

Result<void> SwapSteps::sync(const fs::path& path, bool folder) {
  if (const int error = folder ? syncFolder(path) : syncFile(path); error != 0) {
    return fail(utext::notSynced(path.string(), std::strerror(error)));
  }
  return {};
}

Result<void> SwapSteps::removeAll(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) {
    return fail(error.message());
  }
  return {};
}

Result<fs::path> checkInstallTarget(const fs::path& bundle, std::string_view identifier) {
  std::error_code error;
  const fs::path canonical = fs::canonical(bundle, error);
  if (error) {
    return fail(utext::notABundle(bundle.string(), error.message()));
  }
  if (auto recognized = recognizeBundle(canonical, identifier); !recognized) {
    return fail(utext::notABundle(canonical.string(), recognized.error()));
  }
  if (canonical == canonical.root_path() || !canonical.has_parent_path()) {
    return fail(std::string(utext::kNoExtractPath));
  }
  if (auto data = storageFolderInside(canonical)) {
    return fail(utext::holdsData(canonical.string(), data->string()));
  }
  return canonical;
}

void removeInstallLeftovers(const fs::path& bundle) {
  std::error_code error;
  // Stepped with an error code: a folder that cannot be read to its end stops the search, it throws nothing
  // into the start-up.
  for (auto it = fs::directory_iterator(bundle.parent_path(), error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    const bool leftover = std::any_of(kPurposes.begin(), kPurposes.end(), [&](std::string_view purpose) {
      const std::string prefix = besideName(bundle, purpose);
      return name.size() == prefix.size() + kUniqueSuffix.size() && name.rfind(prefix, 0) == 0;
    });
    std::error_code typeError;
    if (!leftover || !entry.is_directory(typeError) || entry.is_symlink(typeError)) {
      continue;
    }
    std::error_code removeError;
    fs::remove_all(entry.path(), removeError);
    if (removeError) {
      log::error(utext::notRemoved(entry.path().string(), removeError.message()));
    }
  }
}

bool mayReplaceBundle(const fs::path& bundle) {
  const fs::path folder = bundle.parent_path();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
      ::faccessat(AT_FDCWD, bundle.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return false;
  }
  // In a sticky folder only the owner of an entry may rename it.
  struct stat folderInfo {};
  struct stat bundleInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0 || ::stat(bundle.c_str(), &bundleInfo) != 0) {
    return false;
  }
  const uid_t user = ::geteuid();
  return (folderInfo.st_mode & S_ISVTX) == 0 || user == 0 || bundleInfo.st_uid == user ||
         folderInfo.st_uid == user;
}

Result<void> checkChangedOnlyByRoot(const fs::path& bundle) {
  for (fs::path folder = bundle;; folder = folder.parent_path()) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
      return fail(utext::notABundle(bundle.string(), std::strerror(errno)));
    }
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (info.st_uid != 0 || (othersWrite && (info.st_mode & S_ISVTX) == 0)) {
      return fail(utext::othersMayChange(bundle.string(), folder.string()));
    }
    if (folder == folder.root_path()) {
      return {};
    }
  }
}

Result<void> installPackage(const PackageBytes& package, const InstallRequest& request) {
  SwapSteps steps;
  return installPackage(package, request, steps);
}

Result<void> installPackage(const PackageBytes& package, const InstallRequest& request, SwapSteps& steps) {
  auto target = checkInstallTarget(request.bundle, request.identifier);
  if (!target) {
    return target.failure();
  }
  const fs::path& bundle = *target;
  if (!mayReplaceBundle(bundle)) {
    return fail(utext::notWritable(bundle.string()));
  }
  if (auto checked = checkPackageEntries(package); !checked) {
    return checked;
  }

  auto staged = makeFolderNextTo(bundle, kStagedPurpose);
  if (!staged) {
    return staged.failure();
  }
  auto discard = [&steps, &staged] {
    if (auto removed = steps.removeAll(*staged); !removed) {
      log::error(utext::notRemoved(staged->string(), removed.error()));
    }
  };
  if (auto extracted = extractPackage(package, *staged); !extracted) {
    discard();
    return extracted;
  }
  if (auto checked = checkStaged(*staged, request); !checked) {
    discard();
    return checked;
  }
  if (auto copied = copyMode(bundle, *staged); !copied) {
    discard();
    return copied;
  }
  if (auto synced = syncTree(*staged, steps); !synced) {
    discard();
    return synced;
  }

  fs::path old;
  if (auto swapped = swapIn(*staged, bundle, old, steps); !swapped) {
    discard();
    return swapped;
  }
  // Until the swap is on the disk, a power cut may bring the old bundle back: it must still be there.
  if (auto synced = steps.sync(bundle.parent_path(), true); !synced) {
    log::error(utext::swapNotSynced(bundle.parent_path().string(), old.string(), synced.error()));
    return {};
  }
  // The new bundle is in place: the old copy may go. Failing to remove it costs disk space, nothing else.
  if (auto removed = steps.removeAll(old); !removed) {
    log::error(utext::notRemoved(old.string(), removed.error()));
  }
  return {};
}

}  // namespace zemo
