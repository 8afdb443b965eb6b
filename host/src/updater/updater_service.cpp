#include "updater/updater_service.hpp"

namespace zemo {

void UpdaterService::prepare(UpdaterIdentity identity, HttpTransportSettings transport,
                             ResourceTable& handles) {
  if (transport.userAgent.empty()) {
    transport.userAgent = "ZEMO-updater/" + identity.versionText;
  }
  identity_ = std::move(identity);
  transport_ = std::move(transport);
  handles_ = &handles;
}

Result<void> UpdaterService::initialize(const nlohmann::json& settings) {
  auto read = readUpdaterSettings(settings);
  if (!read) {
    return read.failure();
  }
  if (!identity_ || handles_ == nullptr) {
    return {};
  }
  http_ = createCurlHttpClient(transport_);
  updater_ = std::make_unique<Updater>(std::move(*read), *identity_, *http_, *handles_);
  return {};
}

void UpdaterService::onEvent(LifecycleEvent event, std::string_view) {
  if (event == LifecycleEvent::Exit && updater_) {
    updater_->close();
  }
}

}  // namespace zemo
