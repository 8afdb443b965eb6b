/*
 * Parses version text into its numbers and suffixes, writes it back, and orders versions in two
 * ways. parse cuts the text from the right, build part first, then pre-release, and refuses the
 * whole text if one piece is malformed. compare ranks the three numbers and then the pre-release;
 * compareReleases calls it and looks at the build parts only on a tie. Neither comparison
 * validates its input again.
 */
#include "core/semver.hpp"

#include <charconv>
#include <optional>
#include <vector>

#include "core/error_texts.hpp"

namespace zemo {
namespace {

bool isDigits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Refuses leading zeros, so "01" fails while "0" passes; a number too large for 64 bits fails
// through from_chars instead of wrapping.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  if (!isDigits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and empty text gives one empty piece, so
// callers can refuse them. The views point into text's characters, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

bool validIdentifiers(std::string_view text, bool numericMustBeCanonical) {
  for (std::string_view part : split(text, '.')) {
    if (part.empty()) {
      return false;
    }
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) {
        return false;
      }
    }
    // Only all-digit parts are held to this: "01" fails, but "0a" passes as text.
    if (numericMustBeCanonical && isDigits(part) && part.size() > 1 && part.front() == '0') {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  const std::string original(text);
  SemanticVersion version;
  // The build part goes first because it may contain a dash: in "1.0.0+a-b" a dash search over the
  // whole text would find a false pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!validIdentifiers(version.build, false)) {
      return fail(texts::invalidVersion(original));
    }
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.preRelease = std::string(text.substr(dash + 1));
    // A dash with nothing after it fails here, since split yields one empty part.
    if (!validIdentifiers(version.preRelease, true)) {
      return fail(texts::invalidVersion(original));
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) {
    return fail(texts::invalidVersion(original));
  }
  auto major = parseNumber(core[0]);
  auto minor = parseNumber(core[1]);
  auto patch = parseNumber(core[2]);
  if (!major || !minor || !patch) {
    return fail(texts::invalidVersion(original));
  }
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemanticVersion::toString() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!preRelease.empty()) {
    text += "-" + preRelease;
  }
  if (!build.empty()) {
    text += "+" + build;
  }
  return text;
}

std::strong_ordering compare(const SemanticVersion& left, const SemanticVersion& right) {
  if (auto order = left.major <=> right.major; std::is_neq(order)) {
    return order;
  }
  if (auto order = left.minor <=> right.minor; std::is_neq(order)) {
    return order;
  }
  if (auto order = left.patch <=> right.patch; std::is_neq(order)) {
    return order;
  }
  // A release ranks above any of its pre-releases.
  if (left.preRelease.empty() || right.preRelease.empty()) {
    // false sorts below true, so 1.0.0-rc is less than 1.0.0; two releases come out equal.
    return left.preRelease.empty() <=> right.preRelease.empty();
  }
  auto leftParts = split(left.preRelease, '.');
  auto rightParts = split(right.preRelease, '.');
  for (std::size_t i = 0; i < leftParts.size() && i < rightParts.size(); ++i) {
    bool leftNumeric = isDigits(leftParts[i]);
    bool rightNumeric = isDigits(rightParts[i]);
    if (leftNumeric && rightNumeric) {
      auto order = parseNumber(leftParts[i]).value_or(0) <=> parseNumber(rightParts[i]).value_or(0);
      if (std::is_neq(order)) {
        return order;
      }
      continue;
    }
    if (leftNumeric != rightNumeric) {
      // Numbers rank below text: 1.0.0-1 comes before 1.0.0-a.
      return leftNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (auto order = leftParts[i].compare(rightParts[i]) <=> 0; std::is_neq(order)) {
      return order;
    }
  }
  // The shared parts are all equal, so the longer list ranks higher: alpha is less than alpha.1.
  return leftParts.size() <=> rightParts.size();
}

std::strong_ordering compareReleases(const SemanticVersion& left, const SemanticVersion& right) {
  if (auto order = compare(left, right); std::is_neq(order)) {
    return order;
  }
  if (left.build.empty() || right.build.empty()) {
    // The operands are swapped compared with the pre-release case, because here having the suffix
    // ranks higher: 1.0.0+1 is above 1.0.0.
    return right.build.empty() <=> left.build.empty();
  }
  auto leftParts = split(left.build, '.');
  auto rightParts = split(right.build, '.');
  for (std::size_t i = 0; i < leftParts.size() && i < rightParts.size(); ++i) {
    bool leftNumeric = isDigits(leftParts[i]);
    bool rightNumeric = isDigits(rightParts[i]);
    if (leftNumeric && rightNumeric) {
      // Build parts may carry leading zeros; compare their values without the zeros.
      auto trim = [](std::string_view part) {
        // An all-zero part becomes "0", so "00" and "0" are equal.
        std::size_t first = part.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view("0") : part.substr(first);
      };
      std::string_view a = trim(leftParts[i]);
      std::string_view b = trim(rightParts[i]);
      // Without leading zeros the longer digit string is the larger number, so 10 beats 9 and
      // nothing can overflow; equal lengths compare correctly as text.
      if (auto order = a.size() <=> b.size(); std::is_neq(order)) {
        return order;
      }
      if (auto order = a.compare(b) <=> 0; std::is_neq(order)) {
        return order;
      }
      // Equal values move on to the next part, so builds 01 and 1 can tie.
      continue;
    }
    if (leftNumeric != rightNumeric) {
      return leftNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (auto order = leftParts[i].compare(rightParts[i]) <=> 0; std::is_neq(order)) {
      return order;
    }
  }
  return leftParts.size() <=> rightParts.size();
}

}  // namespace zemo
