#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/resource_table.hpp"
#include "core/result.hpp"
#include "core/semver.hpp"
#include "updater/bundle_installer.hpp"
#include "updater/elevated_install.hpp"
#include "updater/endpoint.hpp"
#include "updater/http_client.hpp"
#include "updater/manifest.hpp"
#include "updater/package_bytes.hpp"

namespace zemo {

inline constexpr std::uint64_t kManifestLimit = std::uint64_t{1024} * 1024;  // 1 MB
inline constexpr std::uint64_t kPackageLimit = 500ull * 1024 * 1024;         // 500 MB

// The "updater" section of the host settings.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS address templates, tried in order
  std::string pubkey;                  // base64 of a minisign public-key file
  // Runs the bundle's installer as root for a bundle the user may not write; "elevation" in the section
  // (tests name a stand-in), else pkexec.
  std::vector<std::string> elevation = kDefaultElevationCommand;
};

// Reads the settings section; a template that does not use HTTPS fails, which stops start-up.
Result<UpdaterSettings> readUpdaterSettings(const nlohmann::json& section);

// What this build is and where it runs.
struct UpdaterIdentity {
  std::string identifier;   // marks the bundle folder as this application's
  std::string versionText;  // "2.1.1"
  SemanticVersion version;
  std::optional<std::filesystem::path> runningExecutable;
};

// Options of updater.check the page never passes.
struct CheckOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::string proxy;
  std::optional<std::string> target;  // in place of the platform keys
  bool allowDowngrades = false;       // any different version, not only a newer one
};

// A release found by a check, kept behind its handle until the page drops it or the application exits.
struct PendingUpdate {
  SemanticVersion version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  nlohmann::ordered_json raw;
  ReleasePackage package;
  std::filesystem::path bundle;  // the folder an installation replaces
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::string proxy;
};

// Download notifications: Started before the first bytes, Progress as bytes arrive, Finished at the end.
class UpdateProgress {
 public:
  virtual ~UpdateProgress() = default;
  virtual void started(std::optional<std::uint64_t> contentLength) = 0;
  virtual void progress(std::uint64_t chunkLength) = 0;
  virtual void finished() = 0;
};

// The host's updater: release feed, signed download and installation of the bundle.
class Updater {
 public:
  // `runner` starts the elevation command; without one, a bundle the user may not write is not replaced.
  Updater(UpdaterSettings settings, UpdaterIdentity identity, HttpClient& http, ResourceTable& handles,
          ProgramRunner runner = {});

  // null, or the UpdateMetadata of a newer release behind a new handle (earlier handles stay valid).
  Result<nlohmann::ordered_json> check(const CheckOptions& options = {});
  // The verified package bytes behind a new handle (it replaces the previous download's).
  Result<std::uint32_t> download(std::uint32_t updateRid, UpdateProgress& progress);
  Result<void> install(std::uint32_t updateRid, std::uint32_t bytesRid);
  Result<void> downloadAndInstall(std::uint32_t updateRid, UpdateProgress& progress);

  // Stops requests under way and refuses new ones: the application is closing.
  void close() { closing_ = true; }

  // Folds the per-chunk notifications into at most one Progress per interval or per this many bytes.
  static constexpr std::uint64_t kProgressBytes = std::uint64_t{1024} * 1024;
  static constexpr std::chrono::milliseconds kProgressInterval{100};

 private:
  [[nodiscard]] Result<std::shared_ptr<const PendingUpdate>> pending(std::uint32_t rid) const;
  Result<std::shared_ptr<PackageBytes>> fetchVerified(const PendingUpdate& update, UpdateProgress& progress);
  // The bundle to replace, and how: by this process, or (a value) through the administrator's prompt.
  struct InstallRoute {
    std::filesystem::path bundle;
    std::optional<ElevatedInstaller> elevated;
  };
  [[nodiscard]] Result<InstallRoute> installRoute(const PendingUpdate& update) const;
  Result<void> installBytes(const PendingUpdate& update, const InstallRoute& route,
                            const PackageBytes& bytes);
  void replaceHandle(std::optional<std::uint32_t>& slot, std::optional<std::uint32_t> rid);

  UpdaterSettings settings_;
  UpdaterIdentity identity_;
  TargetValues target_;
  HttpClient& http_;
  ResourceTable& handles_;
  ProgramRunner runner_;
  std::mutex slotLock_;
  std::optional<std::uint32_t> bytesRid_;
  std::atomic<bool> installing_{false};
  std::atomic<bool> closing_{false};
};

}  // namespace zemo
