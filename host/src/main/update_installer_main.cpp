// zemo-update-installer <announced version>: replaces the bundle it lies in with the package on its standard
// input, after the line holding the manifest's signature of it. The updater runs it as root through the
// administrator's prompt when the user may not write the bundle; anyone may start it with any bytes, so it
// trusts nothing it is given: the package must verify with the release key, and it makes every check an
// installation by the user makes (this application's bundle, nothing outside the package's folder, the
// announced version) before the exchange. Exit status 0 once installed; else 1 (2 for a wrong call) and the reason as the last
// line on standard error.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/error_texts.hpp"
#include "core/semver.hpp"
#include "main/release_key.hpp"
#include "platform/posix/process.hpp"
#include "updater/bundle_installer.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

namespace {

namespace fs = std::filesystem;

int refuse(const std::string& reason, int status = 1) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  return status;
}

// A signature file's base64 is a few hundred bytes.
constexpr std::size_t kSignatureLineLimit = std::size_t{64} * 1024;

struct SignedPackage {
  std::string signature;  // base64 of the signature file
  zemo::PackageBytes package;
};

// The signature's line, then the package up to the end of the input.
zemo::Result<SignedPackage> readSignedPackage() {
  SignedPackage input;
  bool signatureRead = false;
  std::vector<std::uint8_t> buffer(std::size_t{1024} * 1024);
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (count == 0) {
      break;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return zemo::fail(zemo::texts::updater::packageUnreadable(std::strerror(errno)));
    }
    std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(count));
    if (!signatureRead) {
      const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'});
      input.signature.append(bytes.begin(), end);
      if (input.signature.size() > kSignatureLineLimit) {
        return zemo::fail(zemo::texts::updater::tooLarge("update signature", kSignatureLineLimit));
      }
      if (end == bytes.end()) {
        continue;
      }
      signatureRead = true;
      bytes = bytes.subspan(static_cast<std::size_t>(end - bytes.begin()) + 1);
    }
    input.package.append(bytes);
    if (input.package.size() > zemo::kPackageLimit) {
      return zemo::fail(zemo::texts::updater::tooLarge("update package", zemo::kPackageLimit));
    }
  }
  if (!signatureRead) {
    return zemo::fail(std::string(zemo::texts::updater::kInstallerNoSignature));
  }
  return input;
}

zemo::Result<void> verifyRelease(SignedPackage& input) {
  auto key = zemo::readPublicKeySetting(zemo::installer::releaseKeySetting());
  if (!key) {
    return key.failure();
  }
  auto signature = zemo::readSignatureSetting(input.signature);
  if (!signature) {
    return signature.failure();
  }
  return zemo::verifyMinisign(input.package, *signature, *key);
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
  if (auto onlyRoot = zemo::checkChangedOnlyByRoot(*bundle); !onlyRoot) {
    return refuse(onlyRoot.error());
  }
  auto input = readSignedPackage();
  if (!input) {
    return refuse(input.error());
  }
  if (auto verified = verifyRelease(*input); !verified) {
    return refuse(verified.error());
  }
  zemo::removeInstallLeftovers(*bundle);
  if (auto installed =
          zemo::installPackage(input->package, zemo::InstallRequest{*bundle, identifier, *version});
      !installed) {
    return refuse(installed.error());
  }
  return 0;
}
