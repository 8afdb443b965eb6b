/*
 * Reads the updater's public key from the application configuration; a missing or non-string value
 * throws.
 */
#include "main/release_key.hpp"

#include <nlohmann/json.hpp>

#include "core/app_context.hpp"

namespace zemo::installer {

std::string releaseKeySetting() {
  return nlohmann::json::parse(appConfigText())["plugins"]["updater"]["pubkey"].get<std::string>();
}

}  // namespace zemo::installer
