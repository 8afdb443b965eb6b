#pragma once

#include <string_view>

namespace zemo {

struct GlobOptions {
  // Wildcards do not cross "/"; only "**" as a whole component spans components.
  bool literalSeparator = false;
  // A wildcard never matches a component that begins with "."; the dot must be written in the pattern.
  bool literalLeadingDot = false;
};

// Whole-text glob match: "?", "*", "**", "[abc]", "[!abc]", "[a-z]"; other characters match themselves.
bool globMatches(std::string_view pattern, std::string_view text, GlobOptions options = {});

// The options used for file-scope patterns.
inline constexpr GlobOptions kPathGlob{true, true};

}  // namespace zemo
