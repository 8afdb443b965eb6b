/*
 * Turns the JSON answer of a release feed into an UpdateManifest and picks the package to install
 * from it. The text overload of readManifest parses and hands over to the JSON overload, which
 * reads version, notes, date and packages in that order and stops at the first failure. Either the
 * per-platform map or the single top-level package gets filled, and choosePackage relies on that
 * split.
 */
#include "updater/manifest.hpp"

#include "core/error_texts.hpp"
#include "updater/endpoint.hpp"
#include "updater/rfc3339.hpp"

namespace zemo {
namespace {

using nlohmann::ordered_json;
namespace utext = texts::updater;

// Absent and null count the same: success holding an empty optional. Callers therefore test twice,
// first for a failure, then for a value.
Result<std::optional<std::string>> optionalText(const ordered_json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) {
    return std::optional<std::string>();
  }
  if (!found->is_string()) {
    return fail(utext::invalidField(name, "a string"));
  }
  return std::optional<std::string>(found->get<std::string>());
}

// `url` and `signature` of one package; both are required.
Result<ReleasePackage> readPackage(const ordered_json& object) {
  auto url = optionalText(object, "url");
  if (!url) {
    return url.failure();
  }
  if (!*url) {
    return fail(std::string(utext::kUrlNotSet));
  }
  auto signature = optionalText(object, "signature");
  if (!signature) {
    return signature.failure();
  }
  if (!*signature) {
    return fail(std::string(utext::kSignatureNotSet));
  }
  // Checked after both members are known to be present, so a missing signature is reported before
  // a malformed URL.
  if (!isAbsoluteUrl(**url)) {
    return fail(utext::invalidUrl("url", **url));
  }
  return ReleasePackage{std::move(**url), std::move(**signature)};
}

Result<SemanticVersion> readVersion(const ordered_json& object) {
  auto version = optionalText(object, "version");
  if (!version) {
    return version.failure();
  }
  // `name` is consulted only when `version` is absent or null; an empty `version` string is kept
  // and goes to the parser.
  if (!*version) {
    version = optionalText(object, "name");
    if (!version) {
      return version.failure();
    }
  }
  if (!*version) {
    return fail(std::string(utext::kVersionNotSet));
  }
  // A view into `version`, which must stay unchanged from here on. "vv1.2.3" is parsed as "1.2.3",
  // while a failure quotes the text as received.
  std::string_view text = **version;
  while (!text.empty() && text.front() == 'v') {
    text.remove_prefix(1);
  }
  auto parsed = SemanticVersion::parse(text);
  if (!parsed) {
    return fail(utext::invalidVersion(**version));
  }
  return *parsed;
}

}  // namespace

Result<UpdateManifest> readManifest(std::string_view body) {
  ordered_json value;
  try {
    value = ordered_json::parse(body);
  } catch (const ordered_json::parse_error& error) {
    return fail(utext::invalidJson(error.what()));
  }
  return readManifest(value);
}

Result<UpdateManifest> readManifest(const ordered_json& value) {
  if (!value.is_object()) {
    return fail(utext::invalidField("the updater response", "a JSON object"));
  }
  UpdateManifest manifest;
  auto version = readVersion(value);
  if (!version) {
    return version.failure();
  }
  manifest.version = std::move(*version);

  auto notes = optionalText(value, "notes");
  if (!notes) {
    return notes.failure();
  }
  manifest.notes = std::move(*notes);

  auto date = optionalText(value, "pub_date");
  if (!date) {
    return date.failure();
  }
  if (*date) {
    auto normalized = normalizeRfc3339(**date);
    if (!normalized) {
      return fail(utext::invalidPubDate(normalized.error()));
    }
    manifest.date = std::move(*normalized);
  }

  const auto platforms = value.find("platforms");
  // A non-null `platforms` wins: top-level `url` and `signature` are then not read. An empty
  // object passes too, and choosePackage fails later.
  if (platforms != value.end() && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return fail(utext::invalidField("platforms", "an object"));
    }
    for (const auto& [key, entry] : platforms->items()) {
      if (!entry.is_object()) {
        return fail(utext::invalidField("platforms." + key, "an object"));
      }
      // Each entry is checked, so one malformed package rejects the manifest even for other
      // platforms.
      auto package = readPackage(entry);
      if (!package) {
        return package.failure();
      }
      manifest.platforms.emplace(key, std::move(*package));
    }
  } else {
    auto package = readPackage(value);
    if (!package) {
      return package.failure();
    }
    manifest.package = std::move(*package);
  }
  manifest.raw = value;
  return manifest;
}

Result<ReleasePackage> choosePackage(const UpdateManifest& manifest, const std::vector<std::string>& keys) {
  if (manifest.package) {
    return *manifest.package;
  }
  // The order of `keys` is the preference: with keys "a", "b" and a feed holding both, "a" is
  // taken.
  for (const std::string& key : keys) {
    if (const auto found = manifest.platforms.find(key); found != manifest.platforms.end()) {
      return found->second;
    }
  }
  return fail(utext::noFallbackPlatform(keys));
}

}  // namespace zemo
