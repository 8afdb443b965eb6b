#include "core/temporary_name.hpp"

#include <algorithm>

namespace zemo {

namespace {

constexpr std::string_view kEnding = ".tmp";

bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string temporaryFileName(std::string_view target, std::string_view suffix) {
  // Hidden, so a folder listing does not show it while it is being written.
  std::string name = target.starts_with('.') ? "" : ".";
  name += target;
  name += '.';
  name += suffix;
  name += kEnding;
  return name;
}

bool isTemporaryFileName(std::string_view name) {
  // "." + target (at least one character) + "." + suffix + ".tmp"
  constexpr std::size_t kFixed = 1 + 1 + kTemporarySuffixLength + kEnding.size();
  if (name.size() <= kFixed || name.front() != '.' || !name.ends_with(kEnding)) {
    return false;
  }
  const std::string_view suffix =
      name.substr(name.size() - kEnding.size() - kTemporarySuffixLength, kTemporarySuffixLength);
  const char separator = name[name.size() - kEnding.size() - kTemporarySuffixLength - 1];
  return separator == '.' && std::all_of(suffix.begin(), suffix.end(), isLowerHexDigit) &&
         name.find('/') == std::string_view::npos;
}

}  // namespace zemo
