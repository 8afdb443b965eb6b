#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/semver.hpp"

namespace zemo {

struct ReleasePackage {
  std::string url;
  std::string signature;  // base64 of the whole minisign signature file
};

// The release feed's answer. Unknown members are ignored.
struct UpdateManifest {
  SemanticVersion version;                          // `version` (or `name`), leading "v"s removed
  std::optional<std::string> notes;                 // `notes`
  std::optional<std::string> date;                  // `pub_date`, re-written in RFC 3339 form
  std::map<std::string, ReleasePackage> platforms;  // `platforms`, when present
  std::optional<ReleasePackage> package;            // top-level `url` and `signature`, without `platforms`
  nlohmann::ordered_json raw;                       // the whole manifest as received
};

// Reads a manifest body. Not JSON, a missing or malformed member: the failure names it.
Result<UpdateManifest> readManifest(std::string_view body);
Result<UpdateManifest> readManifest(const nlohmann::ordered_json& value);

// The package of the first key `platforms` holds, or the top-level package when there is no `platforms`.
Result<ReleasePackage> choosePackage(const UpdateManifest& manifest, const std::vector<std::string>& keys);

}  // namespace zemo
