#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Every fixed text the host hands to the page, the user or the log, in one place so the wording never
// drifts. The page receives command failures verbatim; its storage and update code match some of them.
namespace zemo::texts {

// --- the bridge ------------------------------------------------------------------------------------
inline std::string commandNotAllowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}
inline std::string commandNotFound(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}
inline std::string invalidArgs(std::string_view argument, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}
inline constexpr std::string_view kOnlyPostAndOptions = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kMissingCallbackIds = "missing or invalid callback or error identifier";
inline constexpr std::string_view kBodyNotJson = "the command body is not valid JSON";
inline constexpr std::string_view kBodyLengthMissing = "the command body length is missing or invalid";
inline std::string unsupportedContentType(std::string_view type) {
  return "unsupported content type: " + std::string(type);
}
inline std::string bodyUnreadable(std::string_view error) {
  return "the command body could not be read: " + std::string(error);
}
inline std::string bodyCut(std::size_t received, std::size_t declared) {
  return "the command body is incomplete: " + std::to_string(received) + " of " + std::to_string(declared) +
         " bytes arrived";
}
inline constexpr std::string_view kChannelDataNotFound = "channel data not found";
inline constexpr std::string_view kInvokeKeyMismatch =
    "zemo: dropped a page command whose invoke key does not match this process";
inline constexpr std::string_view kInvokeKeyMismatchAnswer = "dropped: invoke key mismatch";
inline constexpr std::string_view kMalformedPageMessage = "zemo: ignored a malformed page message";
inline std::string assetNotFound(std::string_view path) { return "asset not found: " + std::string(path); }

// --- start-up and exit -----------------------------------------------------------------------------
inline constexpr std::string_view kContextBuildFailed =
    "zemo: building the application context failed during creation";
inline constexpr std::string_view kThreadStartFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kAppRunFailed = "zemo: the application failed to run: ";
inline constexpr std::string_view kRandomSourceUnavailable = "the secure random source is unavailable";
inline constexpr std::string_view kBridgeScriptWithoutKey = "the bridge script has no key placeholder";
inline constexpr std::string_view kRunningExecutableUnknown = "the running executable is unknown";
inline std::string pluginInitFailed(std::string_view name, std::string_view error) {
  return "failed to initialize plugin `" + std::string(name) + "`: " + std::string(error);
}
inline std::string setupFailed(std::string_view error) {
  return "Failed to setup app: " + std::string(error);
}
inline std::string restartFailed(std::string_view error) {
  return "failed to restart app: " + std::string(error);
}
inline std::string contextBuilderFailed(std::string_view error) {
  return "zemo: context builder failed: " + std::string(error);
}
inline std::string unreadableSettings(std::string_view section, std::string_view expected) {
  return "unreadable settings of `" + std::string(section) + "`: " + std::string(expected);
}
inline std::string invalidVersion(std::string_view text) { return "invalid version: " + std::string(text); }

// --- the command set -------------------------------------------------------------------------------
inline constexpr std::string_view kParseArguments = "failed to parse arguments: ";
inline constexpr std::string_view kUnknownPath = "unknown path";
inline constexpr std::string_view kTraverseDirectory =
    "cannot traverse directory, rewrite the path without the use of `../`";
inline constexpr std::string_view kForbiddenPath = "forbidden path: ";
inline constexpr std::string_view kUnexpectedInvokeBody = "unexpected invoke body";
inline constexpr std::string_view kMissingFilePath = "missing file path";
inline constexpr std::string_view kPathNotUtf8 = "path is not a valid UTF-8";
inline constexpr std::string_view kNotRegularFile = "not a regular file";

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
inline std::string openFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to open file", path, error);
}
inline std::string readFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to read file as text", path, error);
}
inline std::string writeFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to write bytes to file", path, error);
}
inline std::string existsFailed(std::string_view path, std::string_view error) {
  return atPath("failed to check whether a file exists", path, error);
}
inline std::string metadataFailed(std::string_view path, std::string_view error) {
  return "failed to get metadata of path: " + std::string(path) + " with error: " + std::string(error);
}
inline std::string removePathFailed(std::string_view path, std::string_view error) {
  return "failed to remove path: " + std::string(path) + " with error: " + std::string(error);
}
inline std::string invalidResource(std::uint64_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

// The window-geometry file: why one is not read or written, and the log lines that say so.
inline constexpr std::string_view kWindowStateNotJson = "the window-state file is not valid JSON";
inline constexpr std::string_view kWindowStateNotObject = "the window-state file does not hold an object";
inline constexpr std::string_view kMemberMissing = "is missing";
inline constexpr std::string_view kMemberNotInteger = "is not an integer";
inline constexpr std::string_view kMemberNotBoolean = "is not a boolean";
inline constexpr std::string_view kMemberOutOfRange = "is out of range";
inline std::string windowStateMember(std::string_view label, std::string_view member,
                                     std::string_view problem) {
  return "window state `" + std::string(label) + "`: `" + std::string(member) + "` " + std::string(problem);
}
inline std::string windowStateNotAState(std::string_view label) {
  return "window state `" + std::string(label) + "` is neither an object nor an array";
}
inline std::string windowStateValueCount(std::string_view label, std::size_t found) {
  return "window state `" + std::string(label) + "`: expected 10 values, found " + std::to_string(found);
}
inline std::string windowStateTooLarge(std::string_view path) {
  return "too large to be a window-state file: " + std::string(path);
}
inline std::string notARegularFile(std::string_view path) {
  return "not a regular file: " + std::string(path);
}
inline std::string notAFolder(std::string_view path) { return "not a folder: " + std::string(path); }
// "cannot write /path: No space left on device"
inline constexpr std::string_view kCannotCreate = "cannot create";
inline constexpr std::string_view kCannotOpen = "cannot open";
inline constexpr std::string_view kCannotRead = "cannot read";
inline constexpr std::string_view kCannotWrite = "cannot write";
inline constexpr std::string_view kCannotSetMode = "cannot set the mode of";
inline constexpr std::string_view kCannotReplace = "cannot replace the file with";
inline std::string fileFailure(std::string_view action, std::string_view path, std::string_view reason) {
  return std::string(action) + " " + std::string(path) + ": " + std::string(reason);
}
inline constexpr std::string_view kConfigFolderUnknown = "the configuration folder is unknown";
inline std::string windowStateIgnored(std::string_view reason) {
  return "zemo: the window geometry file is ignored: " + std::string(reason);
}
inline std::string windowStateNotSaved(std::string_view reason) {
  return "zemo: the window geometry was not saved: " + std::string(reason);
}
inline std::string windowStatePartlyApplied(std::string_view label) {
  return "zemo: the saved geometry of window `" + std::string(label) + "` was applied in part only";
}

}  // namespace zemo::texts
