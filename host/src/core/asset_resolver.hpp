#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset_table.hpp"

namespace zemo {

inline constexpr std::string_view kAssetScheme = "zemo";
inline constexpr std::string_view kAssetOrigin = "zemo://localhost";
inline constexpr std::string_view kStartPage = "index.html";

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::uint8_t> body;
  std::string allowOrigin;  // Access-Control-Allow-Origin
  std::string contentSecurityPolicy;  // Content-Security-Policy; empty: no header
};

using DebugSink = std::function<void(std::string_view)>;

// The path an asset-scheme URL names: query and fragment cut, one trailing and one leading "/"
// removed, percent-decoded; empty becomes "index.html".
std::string assetPathFromUrl(std::string_view url);

// True for paths whose last component ends in a file-type extension of static assets: a miss on those
// answers 404 rather than the start page, so a broken script or style reference shows up as one.
bool hasAssetExtension(std::string_view path);

// Serves one asset-scheme request from the table; every answer, error pages included, carries `policy`.
AssetResponse serveAsset(std::string_view url, const EmbeddedAssetTable& table, std::string_view policy = {},
                         const DebugSink& debug = {});

}  // namespace zemo
