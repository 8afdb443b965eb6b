// zemo-update-installer <announced version>: replaces the bundle it lies in with the package on its standard
// input. The updater runs it as root through the administrator's prompt when the user may not write the
// bundle; it trusts nothing from that user but the bytes, so it makes every check an installation by the
// user makes (this application's bundle, nothing outside the package's folder, the announced version)
// before the exchange. Exit status 0 once installed; else 1 (2 for a wrong call) and the reason as the last
// line on standard error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/error_texts.hpp"
#include "core/semver.hpp"
#include "platform/posix/process.hpp"
#include "updater/bundle_installer.hpp"
#include "updater/updater.hpp"

namespace {

namespace fs = std::filesystem;

int refuse(const std::string& reason, int status = 1) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  return status;
}

zemo::Result<zemo::PackageBytes> readPackage() {
  zemo::PackageBytes package;
  std::vector<std::uint8_t> buffer(std::size_t{1024} * 1024);
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (count == 0) {
      return package;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return zemo::fail(zemo::texts::updater::packageUnreadable(std::strerror(errno)));
    }
    package.append({buffer.data(), static_cast<std::size_t>(count)});
    if (package.size() > zemo::kPackageLimit) {
      return zemo::fail(zemo::texts::updater::tooLarge("update package", zemo::kPackageLimit));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return refuse("usage: zemo-update-installer <announced version> < package", 2);
  }
  const auto version = zemo::SemanticVersion::parse(argv[1]);
  if (!version) {
    return refuse(zemo::texts::updater::invalidVersion(argv[1]), 2);
  }
  const auto identifier =
      nlohmann::json::parse(zemo::appConfigText())["identifier"]["linux"].get<std::string>();
  const auto running = zemo::runningExecutable();
  if (!running) {
    return refuse(running.error());
  }
  // The bundle this installer lies in, and no other.
  auto bundle = zemo::checkInstallTarget(running->parent_path(), identifier);
  if (!bundle) {
    return refuse(bundle.error());
  }
  auto package = readPackage();
  if (!package) {
    return refuse(package.error());
  }
  zemo::removeInstallLeftovers(*bundle);
  if (auto installed = zemo::installPackage(*package, zemo::InstallRequest{*bundle, identifier, *version});
      !installed) {
    return refuse(installed.error());
  }
  return 0;
}
