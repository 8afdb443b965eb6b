#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "core/semver.hpp"
#include "updater/package_bytes.hpp"

namespace zemo {

// The file-system steps of a swap, separate so a test can make any one of them fail.
class SwapSteps {
 public:
  virtual ~SwapSteps() = default;
  // Exchanges two folders atomically. `supported` is set false when the file system cannot exchange.
  virtual Result<void> exchange(const std::filesystem::path& a, const std::filesystem::path& b,
                                bool& supported);
  virtual Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual Result<void> removeAll(const std::filesystem::path& path);
  // Flushes one file's content, or one folder's entries, to the disk.
  virtual Result<void> sync(const std::filesystem::path& path, bool folder);
};

struct InstallRequest {
  std::filesystem::path bundle;  // the folder to replace
  std::string identifier;        // this application's
  SemanticVersion version;       // the release the manifest announced
};

// The canonical path of the folder an installation may replace: a bundle of this application, not a
// system folder or a development build tree. Fails with the reason.
Result<std::filesystem::path> checkInstallTarget(const std::filesystem::path& bundle,
                                                 std::string_view identifier);

// Removes what an interrupted installation left beside the bundle (a canonical path): the staged new
// copy, or the old copy moved aside. Failures are logged; nothing else is touched.
void removeInstallLeftovers(const std::filesystem::path& bundle);

// Whether this process may replace the bundle (a canonical path) itself: make and rename entries in the
// folder that holds it, and remove the bundle's own entries.
bool mayReplaceBundle(const std::filesystem::path& bundle);

// Whether only root may change the bundle (a canonical path) and the folders above it: each owned by root,
// writable by no one else unless sticky. Root replaces no other bundle: whoever may change one of them may
// swap what root works on, or the installer itself.
Result<void> checkChangedOnlyByRoot(const std::filesystem::path& bundle);

// Replaces the bundle with the package's folder. The bundle must be this application's (its description
// names the identifier); the package is checked entry by entry before anything is written, extracted next
// to the bundle (same file system, so the swap is a rename), must describe itself as this application at
// exactly the announced version, and only then takes the bundle's place. Every staged file and folder is
// on the disk before the swap, and the swap itself before the old copy goes, so a power cut leaves one
// whole bundle or the other. Any failure leaves the old bundle in place and working; the old copy is
// deleted only once the new one is in place.
Result<void> installPackage(const PackageBytes& package, const InstallRequest& request, SwapSteps& steps);
Result<void> installPackage(const PackageBytes& package, const InstallRequest& request);

}  // namespace zemo
