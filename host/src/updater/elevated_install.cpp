/*
 * Replaces a bundle through a separate installer program started by an elevation command, for when
 * this process may not write the bundle itself. findElevatedInstaller settles beforehand whether
 * that route is open and builds the command; installElevated later appends the version, feeds
 * signature and package to the program's standard input and turns its exit status into a result.
 * Success is believed only after the bundle's description has been read back from disk.
 */
#include "updater/elevated_install.hpp"

#include <unistd.h>

#include <algorithm>
#include <compare>
#include <iterator>
#include <cstdlib>
#include <string_view>

#include "core/bundle_description.hpp"
#include "core/error_texts.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;
namespace utext = texts::updater;

// The regular-file test is needed because folders usually carry the execute bit too. The error
// code overload turns a missing path into false instead of an exception.
bool isExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The program as a PATH lookup would find it.
bool onPath(const std::string& program) {
  // A name with a slash is a path already and is not looked up in PATH, as in a shell.
  if (program.find('/') != std::string::npos) {
    return isExecutableFile(program);
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const auto end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    // An empty PATH entry means the current folder: ":/usr/bin" tries "." first, then /usr/bin.
    if (isExecutableFile(fs::path(folder.empty() ? "." : std::string(folder)) / program)) {
      return true;
    }
    folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
  }
  return false;
}

// The last line the program wrote: its own failure text.
std::string lastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  // "copying\nno space left\n" gives "no space left"; text without a line break is returned whole,
  // and empty text stays empty.
  const auto start = text.rfind('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

}  // namespace

Result<ElevatedInstaller> findElevatedInstaller(const fs::path& bundle,
                                                const std::vector<std::string>& elevation,
                                                const ProgramRunner& runner) {
  if (elevation.empty() || !runner || !onPath(elevation.front())) {
    return fail(utext::noElevation(bundle.string(), elevation.empty() ? "" : elevation.front()));
  }
  // Comes before the installer is even looked for, since that program lies inside the bundle and
  // would run as root.
  if (auto onlyRoot = checkChangedOnlyByRoot(bundle); !onlyRoot) {
    return onlyRoot.failure();
  }
  const fs::path installer = bundle / kUpdateInstallerName;
  if (!isExecutableFile(installer)) {
    return fail(utext::noInstaller(bundle.string(), installer.string()));
  }
  ElevatedInstaller found;
  // The order matters: the elevation command takes what follows as the program to run, giving for
  // example pkexec, then the installer's full path.
  found.command = elevation;
  found.command.push_back(installer.string());
  return found;
}

Result<void> installElevated(const ElevatedInstaller& installer, const PackageBytes& package,
                             std::string_view signature, const InstallRequest& request,
                             const ProgramRunner& runner) {
  std::vector<std::string> argv = installer.command;
  argv.push_back(request.version.toString());
  // Line breaks inside base64 mean nothing to its reader; here one ends the signature.
  std::string signatureLine;
  std::copy_if(signature.begin(), signature.end(), std::back_inserter(signatureLine),
               [](char c) { return c != '\n' && c != '\r'; });
  signatureLine += '\n';
  // These spans only point at signatureLine and the package's blocks, so both must stay alive and
  // unchanged until the runner returns. The signature line has to be the first entry.
  std::vector<std::span<const std::uint8_t>> input{
      {reinterpret_cast<const std::uint8_t*>(signatureLine.data()), signatureLine.size()}};
  for (const auto& block : package.blocks()) {
    input.emplace_back(block.data(), block.size());
  }
  auto outcome = runner(argv, input);
  if (!outcome) {
    return fail(utext::moveFailed(outcome.error()));
  }
  // 126 and 127 are tested before the general non-zero case, so an installer exiting with either
  // would be taken for the prompt's answer.
  if (outcome->exitStatus == kElevationDismissed) {
    return fail(std::string(utext::kPromptDismissed));
  }
  if (outcome->exitStatus == kElevationRefused) {
    return fail(utext::promptRefused(lastLine(outcome->errorOutput)));
  }
  if (outcome->exitStatus != 0) {
    const std::string reason = lastLine(outcome->errorOutput);
    // The installer's own last line is preferred; the bare status is reported only when it wrote
    // nothing.
    return fail(reason.empty() ? utext::installerFailed(outcome->exitStatus) : reason);
  }
  // The installer said yes: the bundle must now be the announced release.
  auto description = readBundleDescription(request.bundle);
  if (!description) {
    return fail(utext::installerFailed(outcome->exitStatus));
  }
  const auto version = SemanticVersion::parse(description->version);
  // A version that cannot be parsed, or any release other than the requested one, even a newer
  // one, counts as failure despite exit status 0.
  if (!version || std::is_neq(compareReleases(*version, request.version))) {
    return fail(utext::installerFailed(outcome->exitStatus));
  }
  return {};
}

}  // namespace zemo
