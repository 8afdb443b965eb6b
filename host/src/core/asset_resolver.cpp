/*
 * Answers asset-scheme requests from the embedded table. A URL is reduced to a relative path,
 * looked up under a series of candidate keys, and the match is decompressed into a response.
 * Failures become plain-text answers with status 404 or 500 instead of errors for the caller. The
 * policy is added last, in serveAsset, so the early returns in findAsset need not care about it.
 */
#include "core/asset_resolver.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/content_type.hpp"
#include "core/error_texts.hpp"
#include "core/url_text.hpp"

namespace zemo {
namespace {

// Entries are lower case because the lookup lowers its input first. The array size must equal the
// number of entries: a larger one would leave empty strings at the end, which match a name ending
// in a dot.
constexpr std::array<std::string_view, 31> kAssetExtensions{
    "js",   "mjs", "cjs",  "css",  "map",  "json", "jsonld", "webmanifest", "svg", "png", "jpg",
    "jpeg", "gif", "webp", "avif", "ico",  "bmp",  "woff",   "woff2",       "ttf", "otf", "eot",
    "wasm", "txt", "csv",  "mp4",  "webm", "mp3",  "ogg",    "wav",         "bin"};

std::string keyFor(std::string_view candidate) {
  if (!candidate.empty() && candidate.front() == '/') {
    return std::string(candidate);
  }
  return "/" + std::string(candidate);
}

AssetResponse textResponse(int status, std::string text) {
  AssetResponse response;
  response.status = status;
  response.contentType = "text/plain";
  response.body.assign(text.begin(), text.end());
  response.allowOrigin = std::string(kAssetOrigin);
  return response;
}

}  // namespace

std::string assetPathFromUrl(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (url.rfind(kAssetOrigin, 0) == 0) {
    path = url.substr(kAssetOrigin.size());
  }
  if (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
  }
  // Decoding comes after the query and fragment are cut, so an encoded "%3F" or "%23" stays part
  // of the path.
  std::string decoded = percentDecodeLossy(path);
  if (!decoded.empty() && decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  if (decoded.empty()) {
    return std::string(kStartPage);
  }
  return decoded;
}

// Looks only at the last component: "img/logo.PNG" counts, while "v1.js/readme" does not. A name
// whose only dot comes first, like ".js", has no extension.
bool hasAssetExtension(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kAssetExtensions.begin(), kAssetExtensions.end(), extension) != kAssetExtensions.end();
}

namespace {

// Tries the keys in a fixed order; "docs" is sought as "/docs", "/docs.html", "/docs/index.html"
// and last "/index.html". A fallback hit still answers with status 200.
AssetResponse findAsset(std::string_view url, const EmbeddedAssetTable& table, const DebugSink& debug) {
  const std::string path = assetPathFromUrl(url);
  auto note = [&debug](const std::string& line) {
    if (debug) {
      debug(line);
    }
  };

  const EmbeddedAsset* asset = table.find(keyFor(path));
  if (asset == nullptr && hasAssetExtension(path)) {
    note("Asset `" + path + "` not found");
    return textResponse(404, texts::assetNotFound(path));
  }
  if (asset == nullptr) {
    note("Asset `" + path + "` not found; fallback to " + path + ".html");
    asset = table.find(keyFor(path + ".html"));
  }
  if (asset == nullptr) {
    note("Asset `" + path + "` not found; fallback to " + path + "/index.html");
    asset = table.find(keyFor(path + "/index.html"));
  }
  if (asset == nullptr) {
    note("Asset `" + path + "` not found; fallback to index.html");
    asset = table.find(keyFor(kStartPage));
  }
  // Reached only when even the start page is absent from the table, hence a server error and not a
  // 404.
  if (asset == nullptr) {
    return textResponse(500, texts::assetNotFound(path));
  }

  auto body = brotliDecompress(asset->body);
  if (!body) {
    return textResponse(500, texts::assetNotFound(path));
  }
  AssetResponse response;
  response.contentType = std::string(assetContentType(path, *body));
  response.body = std::move(*body);
  response.allowOrigin = std::string(kAssetOrigin);
  return response;
}

}  // namespace

AssetResponse serveAsset(std::string_view url, const EmbeddedAssetTable& table, std::string_view policy,
                         const DebugSink& debug) {
  AssetResponse response = findAsset(url, table, debug);
  response.contentSecurityPolicy = std::string(policy);
  return response;
}

}  // namespace zemo
