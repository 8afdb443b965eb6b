#include "updater/updater_service.hpp"

#include "core/bundle_description.hpp"

namespace zemo {

void UpdaterService::prepare(UpdaterIdentity identity, HttpTransportSettings transport,
                             ResourceTable& handles, ProgramRunner runner) {
  if (transport.userAgent.empty()) {
    transport.userAgent = "ZEMO-updater/" + identity.versionText;
  }
  identity_ = std::move(identity);
  transport_ = std::move(transport);
  handles_ = &handles;
  runner_ = std::move(runner);
}

Result<void> UpdaterService::initialize(const nlohmann::json& settings) {
  auto read = readUpdaterSettings(settings);
  if (!read) {
    return read.failure();
  }
  if (!identity_ || handles_ == nullptr) {
    return {};
  }
  // An installation cut short (a crash, a power cut) left its folders beside the bundle we run from. Those
  // of an installation as root wait for the installer's next run.
  if (identity_->runningExecutable) {
    std::error_code error;
    const auto bundle = std::filesystem::canonical(identity_->runningExecutable->parent_path(), error);
    if (!error && recognizeBundle(bundle, identity_->identifier) && mayReplaceBundle(bundle)) {
      removeInstallLeftovers(bundle);
    }
  }
  http_ = createCurlHttpClient(transport_);
  updater_ = std::make_unique<Updater>(std::move(*read), *identity_, *http_, *handles_, runner_);
  return {};
}

void UpdaterService::onEvent(LifecycleEvent event, std::string_view) {
  if (event == LifecycleEvent::Exit && updater_) {
    updater_->close();
  }
}

}  // namespace zemo
