#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zemo {

// A Linux bundle is the folder the build's install step makes: the executable and this description, a
// JSON object {"identifier", "version", "executable"}. The identifier marks the folder as this
// application's, so an update never replaces any other folder; "executable" names the bundle's current
// executable (an update may rename it).
inline constexpr const char* kBundleMarkerFile = "bundle.json";

struct BundleDescription {
  std::string identifier;  // empty when absent
  std::string version;     // empty when absent
  std::string executable;  // a plain file name inside the bundle folder; required
};

Result<BundleDescription> readBundleDescription(const std::filesystem::path& folder);

// The folder is a bundle of the application with this identifier: a real folder (not a link) whose
// description names it. The failure says why not.
Result<BundleDescription> recognizeBundle(const std::filesystem::path& folder, std::string_view identifier);

}  // namespace zemo
