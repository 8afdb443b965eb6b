#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/asset_table.hpp"
#include "core/permission_table.hpp"
#include "core/result.hpp"
#include "core/semver.hpp"

namespace zemo {

struct AppIdentity {
  std::string productName;
  std::string executableName;
  std::string versionText;
  SemanticVersion version;
  std::string identifier;  // reverse-domain, per platform
  std::string description;
  std::string authors;
  std::string identifierWord;
};

struct MainWindowConfig {
  std::string label;
  std::string url;  // a path inside the asset table
  std::string title;
  int width = 800;
  int height = 600;
  bool useHttpsScheme = false;
  bool create = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool center = false;
  bool fullscreen = false;
  bool maximized = false;
  bool alwaysOnTop = false;
  bool dragDropEnabled = true;
  bool incognito = false;
};

struct SecurityPolicy {
  std::string contentSecurityPolicy;  // sent with every asset; empty: none (a table without a front end)
  bool isolation = false;
  bool freezePrototype = false;
  bool assetProtocolEnabled = false;
  std::vector<std::string> assetProtocolScope;
  std::vector<std::pair<std::string, std::string>> extraHeaders;
};

struct BuildSettings {
  std::string frontendDist;
  std::string devUrl;
};

struct BundleSettings {
  std::vector<std::string> icons;
};

// Service key -> its JSON settings ("cli", "updater").
using HostServiceSettings = std::map<std::string, nlohmann::json, std::less<>>;

// 32 x 32 RGBA, 8 bits a channel, kept in constant data.
struct DefaultWindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct ApplicationContext {
  AppIdentity identity;
  std::vector<MainWindowConfig> windows;
  SecurityPolicy security;
  BuildSettings build;
  BundleSettings bundle;
  HostServiceSettings services;
  std::unique_ptr<EmbeddedAssetTable> assets;
  DefaultWindowIcon windowIcon;
  CommandPermissionTable permissions;
};

// The straight-line builder: every input is compiled in. Fails when a constant does not parse.
Result<ApplicationContext> buildApplicationContext(std::unique_ptr<EmbeddedAssetTable> assets);

// Compiled in from host/config/ (generated) and the icon packer.
std::string_view appConfigText();
std::string_view capabilityConfigText();
DefaultWindowIcon defaultWindowIcon();

}  // namespace zemo
