#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zemo {

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string preRelease;
  std::string build;

  // Fails with "invalid version: {text}".
  static Result<SemanticVersion> parse(std::string_view text);
  std::string toString() const;
};

// Precedence order; the build part is ignored, as the standard says.
std::strong_ordering compare(const SemanticVersion& left, const SemanticVersion& right);
inline bool operator<(const SemanticVersion& left, const SemanticVersion& right) {
  return compare(left, right) == std::strong_ordering::less;
}

// Release order of the update feed: precedence first, then build metadata, where a version with a build
// ranks above the same version without one and two builds compare part by part (all-digit parts
// numerically and before other parts, other parts as text), so 2.1.1+1 counts as newer than 2.1.1.
std::strong_ordering compareReleases(const SemanticVersion& left, const SemanticVersion& right);

}  // namespace zemo
