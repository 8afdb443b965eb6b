#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/program_runner.hpp"
#include "core/result.hpp"
#include "updater/bundle_installer.hpp"

namespace zemo {

// The bundle's own installer, run as root through the administrator prompt for a bundle the user may not
// write: `<installer> <announced version>`, on its standard input the manifest's signature (base64, one
// line), then the package; it verifies the package again with the release key compiled into it.
inline constexpr std::string_view kUpdateInstallerName = "zemo-update-installer";
// The prompt this system offers: polkit's pkexec.
inline const std::vector<std::string> kDefaultElevationCommand{"pkexec"};
// pkexec's own statuses: the prompt was dismissed; the user was not authorised or pkexec failed.
inline constexpr int kElevationDismissed = 126;
inline constexpr int kElevationRefused = 127;

struct ElevatedInstaller {
  std::vector<std::string> command;  // the elevation command, then the installer
};

// How a bundle (canonical) this process may not write is replaced: the elevation command must be found
// and the bundle must hold its installer. Fails with why not, before anything is downloaded.
Result<ElevatedInstaller> findElevatedInstaller(const std::filesystem::path& bundle,
                                                const std::vector<std::string>& elevation,
                                                const ProgramRunner& runner);

// Runs the installer through the elevation command and confirms the bundle then holds the announced
// version. A dismissed or refused prompt leaves the old bundle and says so.
Result<void> installElevated(const ElevatedInstaller& installer, const PackageBytes& package,
                             std::string_view signature, const InstallRequest& request,
                             const ProgramRunner& runner);

}  // namespace zemo
