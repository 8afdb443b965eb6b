/*
 * Turns a feed address template into the address to request and judges whether addresses are
 * acceptable. fillEndpoint puts the values from buildTargetValues into the template, with the
 * version escaped first, and then tests the finished text for https and for a well-formed absolute
 * address. checkEndpointTemplates is the earlier, coarser test on templates that are still
 * unfilled. The functions keep no state between calls.
 */
#include "updater/endpoint.hpp"

#include <array>
#include <cctype>

#include "core/error_texts.hpp"

namespace zemo {
namespace {

// Only text is lowered, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

// The version goes into an address: control characters, "+" and non-ASCII bytes are escaped.
std::string encodeVersion(std::string_view version) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte from 0x80 up would be negative as a signed char and would
  // index kHex wrongly. "2.1.0+5" becomes "2.1.0%2B5".
  for (unsigned char c : version) {
    if (c < 0x20 || c >= 0x7F || c == '+') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted value, so a value containing the searched text is not
  // replaced again without end. The searched text must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

TargetValues buildTargetValues(std::string currentVersion) {
#if defined(__aarch64__)
  constexpr const char* kArch = "aarch64";
#else
  // Any build that is not aarch64 reports x86_64.
  constexpr const char* kArch = "x86_64";
#endif
  return TargetValues{std::move(currentVersion), "linux", kArch, "folder"};
}

std::vector<std::string> platformKeys(const TargetValues& values) {
  const std::string base = values.target + "-" + values.arch;
  return {base + "-" + values.bundleType, base};
}

bool isAbsoluteUrl(std::string_view url) {
  const std::size_t colon = url.find("://");
  // A colon at 0 means an empty scheme; refusing it here also guarantees that url[0] exists below.
  if (colon == std::string_view::npos || colon == 0) {
    return false;
  }
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) {
    return false;
  }
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  // Covers the whole address, not just the host. Bytes from 0x80 up are let through.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) {
      return false;
    }
  }
  const std::string_view rest = url.substr(colon + 3);
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // Drops user information: "user@host:443" leaves "host:443". The last "@" counts, so an earlier
  // one stays part of what is dropped.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return !authority.empty() && authority.front() != ':';
}

bool isHttpsUrl(std::string_view url) { return startsWithNoCase(url, "https://") && isAbsoluteUrl(url); }

Result<void> checkEndpointTemplates(const std::vector<std::string>& templates) {
  for (const std::string& endpoint : templates) {
    // Looks at the scheme alone; the rest is judged in fillEndpoint once the values are in. An
    // empty list passes.
    if (!startsWithNoCase(endpoint, "https://")) {
      return fail(std::string(texts::updater::kInsecureEndpoint));
    }
  }
  return {};
}

Result<std::string> fillEndpoint(std::string_view endpointTemplate, const TargetValues& values) {
  const std::array<std::pair<std::string_view, std::string>, 4> placeholders{{
      {"current_version", encodeVersion(values.currentVersion)},
      {"target", values.target},
      {"arch", values.arch},
      {"bundle_type", values.bundleType},
  }};
  std::string url(endpointTemplate);
  // A template written as a parsed URL carries its path's braces percent-encoded: those go first.
  for (const auto& [name, value] : placeholders) {
    for (std::string_view open : {"%7B%7B", "%7b%7b"}) {
      // The closing braces must use the same letter case as the opening ones; a mixed form such as
      // "%7B%7B" with "%7d%7d" is left as it stands.
      const std::string_view close = open == "%7B%7B" ? "%7D%7D" : "%7d%7d";
      replaceAll(url, std::string(open) + std::string(name) + std::string(close), value);
    }
  }
  for (const auto& [name, value] : placeholders) {
    replaceAll(url, "{{" + std::string(name) + "}}", value);
  }
  // Tested on the result, so the function does not depend on checkEndpointTemplates having run. It
  // comes before the general test to give a plain http address its own message.
  if (!startsWithNoCase(url, "https://")) {
    return fail(std::string(texts::updater::kInsecureEndpoint));
  }
  if (!isAbsoluteUrl(url)) {
    return fail(texts::updater::invalidUrl("endpoints", url));
  }
  return url;
}

}  // namespace zemo
