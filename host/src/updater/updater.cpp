/*
 * Takes an update from the release check to the installed bundle. A check asks the endpoints in
 * turn and stores the offered release in the shared handle table; the download and install calls
 * take that handle back. The package is hashed on another thread while it arrives, its signature
 * is verified, and the bytes then go to the direct or the elevated installer. One atomic flag
 * admits a single installation at a time, and another, handed to the HTTP requests by address,
 * signals that the application is closing.
 */
#include "updater/updater.hpp"

#include <algorithm>
#include <cctype>
#include <compare>

#include "core/error_texts.hpp"
#include "updater/minisign.hpp"
#include "updater/package_hasher.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;
namespace utext = texts::updater;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

// Compares names without regard to case. The size test comes first because std::equal reads as
// many characters of the header as `name` has, and the casts are needed because std::tolower is
// undefined for negative values.
bool hasHeader(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [name](const auto& header) {
    return header.first.size() == name.size() &&
           std::equal(name.begin(), name.end(), header.first.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  });
}

// The default Accept goes in only when the caller gave none in any casing. The given headers
// follow in their own order, duplicates included.
Headers withAccept(const Headers& given, std::string_view accept) {
  Headers headers;
  if (!hasHeader(given, "Accept")) {
    headers.emplace_back("Accept", std::string(accept));
  }
  headers.insert(headers.end(), given.begin(), given.end());
  return headers;
}

bool success(long status) { return status >= 200 && status <= 299; }

// The manifest body; 204 and other statuses leave it unread.
class ManifestSink final : public HttpBodySink {
 public:
  bool begin(const HttpResponseHead& head) override { return success(head.status) && head.status != 204; }
  bool chunk(std::span<const std::uint8_t> bytes) override {
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  std::string body;
};

// The package body, with the download notifications.
class PackageSink final : public HttpBodySink {
 public:
  explicit PackageSink(UpdateProgress& progress) : progress_(progress) {}

  bool begin(const HttpResponseHead& head) override {
    contentLength_ = head.contentLength;
    return success(head.status);
  }
  bool chunk(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) {
      return true;
    }
    if (!started_) {
      started_ = true;
      progress_.started(contentLength_);
    }
    // Appending comes first because the hasher gets spans into these blocks, not copies. The
    // storage of a queued block must therefore stay where it is until the digest is taken.
    bytes_->append(bytes);
    hashFilledBlocks();
    unreported_ += bytes.size();
    const auto now = Clock::now();
    // Reports after 1 MiB or after 100 ms, whichever comes first. With 64 KiB chunks every 10 ms,
    // the first is reported at once and the next ten are folded into one notification of 640 KiB.
    if (unreported_ >= Updater::kProgressBytes || now - lastReport_ >= Updater::kProgressInterval) {
      progress_.progress(unreported_);
      unreported_ = 0;
      lastReport_ = now;
    }
    return true;
  }
  // The digest of everything received.
  PackageDigest finish() {
    // Sends the remainder held back by the interval, so the reported lengths add up to the bytes
    // received.
    if (unreported_ > 0) {
      progress_.progress(unreported_);
    }
    unreported_ = 0;
    progress_.finished();
    const auto& blocks = bytes_->blocks();
    // Also queues the last block, which hashFilledBlocks() holds back because it may still grow.
    // No chunk may arrive after this point.
    for (; hashed_ < blocks.size(); ++hashed_) {
      hasher_.add({blocks[hashed_].data(), blocks[hashed_].size()});
    }
    return hasher_.finish();
  }
  [[nodiscard]] std::shared_ptr<PackageBytes> bytes() const { return bytes_; }

 private:
  // A block is hashed once it is full: nothing is written to it after that.
  void hashFilledBlocks() {
    const auto& blocks = bytes_->blocks();
    // Of three blocks, 0 and 1 are queued and 2 waits. Adding one on the left, instead of
    // subtracting one from the unsigned size, keeps an empty list from wrapping round to a huge
    // bound.
    for (; hashed_ + 1 < blocks.size(); ++hashed_) {
      hasher_.add({blocks[hashed_].data(), blocks[hashed_].size()});
    }
  }

  UpdateProgress& progress_;
  std::optional<std::uint64_t> contentLength_;
  // Shared so that the caller can keep the bytes after the sink is gone.
  std::shared_ptr<PackageBytes> bytes_ = std::make_shared<PackageBytes>();
  PackageHasher hasher_;  // after bytes_: stops before the bytes it reads go
  std::size_t hashed_ = 0;
  bool started_ = false;
  std::uint64_t unreported_ = 0;
  Clock::time_point lastReport_{};  // the first bytes are reported at once
};

// Holds the one-installation-at-a-time flag for as long as it lives.
class InstallGuard {
 public:
  // exchange() returns the earlier value, so of two threads racing here just one sees false and
  // becomes the owner. The other leaves the flag alone on destruction, or it would release an
  // installation it does not hold.
  explicit InstallGuard(std::atomic<bool>& flag) : flag_(flag), owned_(!flag.exchange(true)) {}
  ~InstallGuard() {
    if (owned_) {
      flag_ = false;
    }
  }
  InstallGuard(const InstallGuard&) = delete;
  InstallGuard& operator=(const InstallGuard&) = delete;
  [[nodiscard]] bool owned() const { return owned_; }

 private:
  std::atomic<bool>& flag_;
  bool owned_;
};

}  // namespace

// Only "pubkey" is required. Missing "endpoints" leave an empty list, which makes a later check
// fail, and a missing "elevation" keeps the default command. An "elevation" that is present must
// hold at least one word.
Result<UpdaterSettings> readUpdaterSettings(const nlohmann::json& section) {
  if (!section.is_object()) {
    return fail(texts::unreadableSettings("updater", "expected an object"));
  }
  UpdaterSettings settings;
  if (const auto endpoints = section.find("endpoints"); endpoints != section.end()) {
    if (!endpoints->is_array()) {
      return fail(texts::unreadableSettings("updater", "\"endpoints\" is not a list"));
    }
    for (const auto& endpoint : *endpoints) {
      if (!endpoint.is_string()) {
        return fail(texts::unreadableSettings("updater", "an endpoint is not a text"));
      }
      settings.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) {
    return fail(texts::unreadableSettings("updater", "\"pubkey\" is not a text"));
  }
  settings.pubkey = pubkey->get<std::string>();
  if (const auto elevation = section.find("elevation"); elevation != section.end()) {
    if (!elevation->is_array() || elevation->empty() ||
        !std::all_of(elevation->begin(), elevation->end(),
                     [](const auto& word) { return word.is_string(); })) {
      return fail(texts::unreadableSettings("updater", "\"elevation\" is not a list of texts"));
    }
    settings.elevation = elevation->get<std::vector<std::string>>();
  }
  if (auto secure = checkEndpointTemplates(settings.endpoints); !secure) {
    return secure.failure();
  }
  return settings;
}

// target_ is built from the member identity_, not from the parameter, which has been moved from by
// then. This works because identity_ is declared before target_ in the class; swapping those
// declarations would break it. The HTTP client and the handle table are held by reference and must
// outlive the updater.
Updater::Updater(UpdaterSettings settings, UpdaterIdentity identity, HttpClient& http, ResourceTable& handles,
                 ProgramRunner runner)
    : settings_(std::move(settings)),
      identity_(std::move(identity)),
      target_(buildTargetValues(identity_.versionText)),
      http_(http),
      handles_(handles),
      runner_(std::move(runner)) {}

// Closes the handle the slot held before and stores the new one. The lock keeps two downloads that
// end together from closing the same old handle or losing one of the new ones.
void Updater::replaceHandle(std::optional<std::uint32_t>& slot, std::optional<std::uint32_t> rid) {
  std::lock_guard guard(slotLock_);
  if (slot && slot != rid) {
    handles_.close(*slot);
  }
  slot = rid;
}

Result<nlohmann::ordered_json> Updater::check(const CheckOptions& options) {
  if (settings_.endpoints.empty()) {
    return fail(std::string(utext::kNoEndpoints));
  }
  HttpRequest request;
  request.headers = withAccept(options.headers, "application/json");
  request.timeout = options.timeout;
  request.proxy = options.proxy;
  request.maxBodyBytes = kManifestLimit;
  request.bodyName = "release manifest";
  // Passed as an address, so a close() during the transfer changes the flag the request looks at.
  request.cancelled = &closing_;

  // Holds the latest failure that has a text of its own, until a manifest is read. An error status
  // sets none: if the first endpoint cannot be reached and the second answers 404, the first one's
  // error is reported; if both answer 404, the general "no valid release" failure is.
  std::optional<std::string> lastError;
  std::optional<UpdateManifest> manifest;
  for (const std::string& endpoint : settings_.endpoints) {
    auto url = fillEndpoint(endpoint, target_);
    if (!url) {
      lastError = url.error();
      continue;
    }
    request.url = *url;
    // A fresh sink for each endpoint, so no body text from an earlier answer gets in front of this
    // one.
    ManifestSink sink;
    auto head = http_.get(request, sink);
    if (!head) {
      lastError = head.error();
      continue;
    }
    if (!success(head->status)) {
      continue;
    }
    // An answer of "no update" is final: the remaining endpoints are not asked.
    if (head->status == 204) {
      return nlohmann::ordered_json(nullptr);
    }
    nlohmann::ordered_json value;
    try {
      value = nlohmann::ordered_json::parse(sink.body);
    } catch (const nlohmann::ordered_json::parse_error& error) {
      // A body that is not JSON ends the check, whereas JSON that readManifest() rejects moves on
      // to the next endpoint.
      return fail(utext::invalidJson(error.what()));
    }
    auto read = readManifest(value);
    if (!read) {
      lastError = read.error();
      continue;
    }
    lastError.reset();
    manifest = std::move(*read);
    break;
  }
  if (lastError) {
    return fail(std::move(*lastError));
  }
  if (!manifest) {
    return fail(std::string(utext::kNoValidRelease));
  }

  const auto order = compareReleases(manifest->version, identity_.version);
  // With 2.1.1 running, 2.2.0 is offered either way, 2.0.0 only when downgrades are allowed, and
  // 2.1.1 in neither case.
  const bool offered = options.allowDowngrades ? std::is_neq(order) : std::is_gt(order);
  const auto keys = options.target ? std::vector<std::string>{*options.target} : platformKeys(target_);
  // Chosen before `offered` is looked at, so a release without a package for this target is a
  // failure even when it is not newer.
  auto package = choosePackage(*manifest, keys);
  if (!package) {
    return package.failure();
  }
  if (!offered) {
    return nlohmann::ordered_json(nullptr);
  }
  if (!isHttpsUrl(package->url)) {
    return fail(utext::insecurePackageUrl(package->url));
  }
  // The folder of the executable is what an installation replaces. A bare file name has an empty
  // parent path and so names no such folder.
  if (!identity_.runningExecutable || identity_.runningExecutable->parent_path().empty()) {
    return fail(std::string(utext::kNoExtractPath));
  }

  auto update = std::make_shared<PendingUpdate>();
  update->version = manifest->version;
  update->date = manifest->date;
  update->notes = manifest->notes;
  update->raw = manifest->raw;
  update->package = std::move(*package);
  update->bundle = identity_.runningExecutable->parent_path();
  // The download reuses the headers, timeout and proxy of the check that found the release.
  update->headers = options.headers;
  update->timeout = options.timeout;
  update->proxy = options.proxy;
  // Every offer keeps its own handle: the page may still hold an earlier one.
  const std::uint32_t rid = handles_.add(update);

  nlohmann::ordered_json metadata;
  metadata["rid"] = rid;
  metadata["currentVersion"] = identity_.versionText;
  metadata["version"] = update->version.toString();
  metadata["date"] = update->date ? nlohmann::ordered_json(*update->date) : nlohmann::ordered_json(nullptr);
  metadata["body"] = update->notes ? nlohmann::ordered_json(*update->notes) : nlohmann::ordered_json(nullptr);
  metadata["rawJson"] = update->raw;
  return metadata;
}

// The shared pointer keeps the release alive for the caller even if its handle is closed during a
// long download.
Result<std::shared_ptr<const PendingUpdate>> Updater::pending(std::uint32_t rid) const {
  std::shared_ptr<const PendingUpdate> update = handles_.get<PendingUpdate>(rid);
  if (!update) {
    return fail(texts::invalidResource(rid));
  }
  return update;
}

Result<std::shared_ptr<PackageBytes>> Updater::fetchVerified(const PendingUpdate& update,
                                                             UpdateProgress& progress) {
  // Key and signature are read first: a malformed one fails before anything is downloaded.
  auto key = readPublicKeySetting(settings_.pubkey);
  if (!key) {
    return key.failure();
  }
  auto signature = readSignatureSetting(update.package.signature);
  if (!signature) {
    return signature.failure();
  }

  HttpRequest request;
  request.url = update.package.url;
  request.headers = withAccept(update.headers, "application/octet-stream");
  request.timeout = update.timeout;
  request.proxy = update.proxy;
  request.maxBodyBytes = kPackageLimit;
  request.bodyName = "update package";
  request.cancelled = &closing_;
  // On the early returns below finish() is not reached: no finished notification is sent, and the
  // hasher's destructor stops its thread before the blocks are freed.
  PackageSink sink(progress);
  auto head = http_.get(request, sink);
  if (!head) {
    return head.failure();
  }
  if (!success(head->status)) {
    return fail(utext::downloadFailed(head->statusText));
  }
  // Waits for the hashing thread and sends the finished notification, so a signature failure is
  // reported after "finished". The bytes leave this method only once verification has succeeded.
  const PackageDigest digest = sink.finish();

  auto bytes = sink.bytes();
  if (auto verified = verifyMinisign(*bytes, *signature, *key, digest); !verified) {
    return verified.failure();
  }
  return bytes;
}

// An empty `elevated` means that this process replaces the bundle itself. The elevated installer
// is looked for only when mayReplaceBundle() says no.
Result<Updater::InstallRoute> Updater::installRoute(const PendingUpdate& update) const {
  auto target = checkInstallTarget(update.bundle, identity_.identifier);
  if (!target) {
    return target.failure();
  }
  InstallRoute route{*target, std::nullopt};
  if (!mayReplaceBundle(*target)) {
    auto elevated = findElevatedInstaller(*target, settings_.elevation, runner_);
    if (!elevated) {
      return elevated.failure();
    }
    route.elevated = std::move(*elevated);
  }
  return route;
}

Result<void> Updater::installBytes(const PendingUpdate& update, const InstallRoute& route,
                                   const PackageBytes& bytes) {
  const InstallRequest request{route.bundle, identity_.identifier, update.version};
  // The elevated route takes the signature text along with the bytes; the direct one gets only the
  // bytes and the request.
  if (route.elevated) {
    return installElevated(*route.elevated, bytes, update.package.signature, request, runner_);
  }
  return installPackage(bytes, request);
}

Result<std::uint32_t> Updater::download(std::uint32_t updateRid, UpdateProgress& progress) {
  auto update = pending(updateRid);
  if (!update) {
    return update.failure();
  }
  auto bytes = fetchVerified(**update, progress);
  if (!bytes) {
    return bytes.failure();
  }
  const std::uint32_t rid = handles_.add(std::move(*bytes));
  // Reached only after a verified download, so a failed one leaves the earlier package and its
  // handle in place.
  replaceHandle(bytesRid_, rid);
  return rid;
}

Result<void> Updater::install(std::uint32_t updateRid, std::uint32_t bytesRid) {
  InstallGuard guard(installing_);
  if (!guard.owned()) {
    return fail(std::string(utext::kInstallRunning));
  }
  auto update = pending(updateRid);
  if (!update) {
    return update.failure();
  }
  // Holds its own reference, so a download() finishing meanwhile may close this handle without
  // freeing the bytes being installed. download() does not take the installation flag and can run
  // alongside.
  auto bytes = handles_.get<PackageBytes>(bytesRid);
  if (!bytes) {
    return fail(texts::invalidResource(bytesRid));
  }
  auto route = installRoute(**update);
  if (!route) {
    return route.failure();
  }
  return installBytes(**update, *route, *bytes);
}

Result<void> Updater::downloadAndInstall(std::uint32_t updateRid, UpdateProgress& progress) {
  // Held through the download as well, so a second call fails at once instead of after fetching
  // the package.
  InstallGuard guard(installing_);
  if (!guard.owned()) {
    return fail(std::string(utext::kInstallRunning));
  }
  auto update = pending(updateRid);
  if (!update) {
    return update.failure();
  }
  // A folder that cannot be replaced, by this user or through the administrator's prompt, fails before
  // the download, not after it.
  auto route = installRoute(**update);
  if (!route) {
    return route.failure();
  }
  auto bytes = fetchVerified(**update, progress);
  if (!bytes) {
    return bytes.failure();
  }
  return installBytes(**update, *route, **bytes);
}

}  // namespace zemo
