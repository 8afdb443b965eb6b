/*
 * Holds failure wordings as constants and builds those that carry details such as a path or a
 * system error. The builders take views and return an owned string, so a result stays valid after
 * its inputs are gone. The create, open, read and write failures differ only in the action they
 * pass to atPath.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Failure texts the page receives verbatim. Kept in one place so the wording never drifts.
namespace zemo::error_texts {

// The trailing colon and space belong to the prefix, since parseArguments appends the message
// directly; kForbiddenPath works the same way.
inline constexpr std::string_view kParseArguments = "failed to parse arguments: ";
inline constexpr std::string_view kUnknownPath = "unknown path";
inline constexpr std::string_view kTraverseDirectory =
    "cannot traverse directory, rewrite the path without the use of `../`";
inline constexpr std::string_view kForbiddenPath = "forbidden path: ";
inline constexpr std::string_view kUnexpectedInvokeBody = "unexpected invoke body";
inline constexpr std::string_view kMissingFilePath = "missing file path";
inline constexpr std::string_view kPathNotUtf8 = "path is not a valid UTF-8";

// The argument comes before the command; as both are views, a swapped call would still compile.
inline std::string invalidArgs(std::string_view argument, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

inline std::string forbiddenPath(std::string_view path) {
  return std::string(kForbiddenPath) + std::string(path);
}

inline std::string parseArguments(std::string_view parserMessage) {
  return std::string(kParseArguments) + std::string(parserMessage);
}

// "{action} at path: {path} with error: {error}", the shape shared by every file failure.
inline std::string atPath(std::string_view action, std::string_view path, std::string_view error) {
  return std::string(action) + " at path: " + std::string(path) + " with error: " + std::string(error);
}

inline std::string createDirectoryFailed(std::string_view path, std::string_view error) {
  return atPath("failed to create directory", path, error);
}
// With /a/b and "Permission denied" this gives "failed to open file at path: /a/b with error:
// Permission denied".
inline std::string openFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to open file", path, error);
}
inline std::string readFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to read file as text", path, error);
}
inline std::string writeFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to write bytes to file", path, error);
}
// Reads "of path" where atPath would write "at path", so it is spelled out here; the removal text
// below has no "at" either.
inline std::string metadataFailed(std::string_view path, std::string_view error) {
  return "failed to get metadata of path: " + std::string(path) + " with error: " + std::string(error);
}
inline std::string removePathFailed(std::string_view path, std::string_view error) {
  return "failed to remove path: " + std::string(path) + " with error: " + std::string(error);
}

// Id 7 gives "The resource id 7 is invalid."
inline std::string invalidResource(std::uint64_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

}  // namespace zemo::error_texts
