#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zemo {

// What the feed's address placeholders stand for in this build.
struct TargetValues {
  std::string currentVersion;  // the running version, "2.1.1"
  std::string target;          // "linux"
  std::string arch;            // "x86_64"
  std::string bundleType;      // "folder": the install folder, shipped as a gzip-compressed tar
};

TargetValues buildTargetValues(std::string currentVersion);

// The manifest's `platforms` keys this build looks for, most specific first:
// "linux-x86_64-folder", then "linux-x86_64".
std::vector<std::string> platformKeys(const TargetValues& values);

// True for an absolute https:// address with a host and no blanks or control characters.
bool isHttpsUrl(std::string_view url);
// True for any absolute address "scheme://host...".
bool isAbsoluteUrl(std::string_view url);

// Every feed template must use HTTPS; checked once when the service starts.
Result<void> checkEndpointTemplates(const std::vector<std::string>& templates);

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} (also in their percent-encoded
// forms, "%7B%7Btarget%7D%7D") and checks that the result is still an HTTPS address.
Result<std::string> fillEndpoint(std::string_view endpointTemplate, const TargetValues& values);

}  // namespace zemo
