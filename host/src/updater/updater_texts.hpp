/*
 * Supplies the updater's failure messages: constants for the texts that never vary, and small
 * functions for those that name a value. The constants view string literals, so they stay valid
 * for the whole run. The functions build a new string, so the result does not depend on the
 * lifetime of the views passed in. Values go in exactly as given, without escaping or shortening.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Failure texts of the updater, as the page receives them; fixed, so they live in one place.
namespace zemo::updater_texts {

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureNotSet = "the `signature` field was not set on the updater response";
inline constexpr std::string_view kVersionNotSet = "the `version` field was not set on the updater response";
inline constexpr std::string_view kNoExtractPath = "Failed to determine updater package extract path.";
inline constexpr std::string_view kMoveFailed = "Failed to move the new app into place";

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

inline constexpr std::string_view kInstallRunning = "An update is already being installed.";

// The view is turned into a std::string first because a literal and a string_view have no common +
// here; the functions below do the same.
inline std::string invalidPubDate(std::string_view reason) {
  return "invalid value for `pub_date`: " + std::string(reason);
}
inline std::string invalidVersion(std::string_view version) {
  return "invalid value for `version`: `" + std::string(version) + "` is not a semantic version";
}
// The text adds no article before the expected type, so the caller includes it: "url" and "a
// string" give "invalid type for `url`: expected a string".
inline std::string invalidField(std::string_view field, std::string_view expected) {
  return "invalid type for `" + std::string(field) + "`: expected " + std::string(expected);
}
inline std::string invalidJson(std::string_view reason) {
  return "the updater response is not valid JSON: " + std::string(reason);
}
inline std::string invalidUrl(std::string_view field, std::string_view url) {
  return "invalid value for `" + std::string(field) + "`: `" + std::string(url) + "` is not an absolute URL";
}
inline std::string insecurePackageUrl(std::string_view url) {
  return "The update package URL must use a secure protocol like `https`: " + std::string(url);
}

// "None of the fallback platforms `["a", "b"]` were found in the response `platforms` object"
inline std::string noFallbackPlatform(const std::vector<std::string>& keys) {
  // No keys give "[]". For "a" and "b" the list grows from [ to ["a" to ["a", "b" and is then
  // closed.
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The separator goes before an entry, not after it, so the last one needs no trimming.
    list += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
  }
  list += "]";
  return "None of the fallback platforms `" + list + "` were found in the response `platforms` object";
}

// The reason ends up in parentheses inside the sentence, so it reads best as a short phrase
// without a full stop.
inline std::string notABundle(std::string_view folder, std::string_view reason) {
  return "Refusing to replace " + std::string(folder) +
         ", which is not an installed bundle of this application (" + std::string(reason) + ")";
}

inline std::string invalidResource(std::uint64_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

// {status} is the code and its reason phrase, for example "404 Not Found".
inline std::string downloadFailed(std::string_view status) {
  // The backticks enclose the whole message, not just the status.
  return "`Download request failed with status: " + std::string(status) + "`";
}

// The offset is printed as received, so the caller decides where counting starts.
inline std::string base64Failed(std::string_view what, std::size_t offset) {
  return "Invalid base64 in the " + std::string(what) + ": unexpected symbol at offset " + std::to_string(offset);
}
// {file} names the decoded file: "signature" or "public key".
inline std::string notUtf8(std::string_view file, std::string_view base64Text) {
  // The encoded text is quoted in full, so the message grows with the input.
  return "The " + std::string(file) + " \"" + std::string(base64Text) +
         "\" could not be decoded: it must be a valid base64 string holding the contents of the " +
         std::string(file) + " file as a string";
}

// The limit is printed as a plain byte count: 1048576 gives "1048576 bytes".
inline std::string tooLarge(std::string_view what, std::uint64_t limit) {
  return "The " + std::string(what) + " is larger than the limit of " + std::to_string(limit) + " bytes";
}

}  // namespace zemo::updater_texts
