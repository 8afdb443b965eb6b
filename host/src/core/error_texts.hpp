#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts the page and the user see; fixed, so they live in one place.
namespace zemo::texts {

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
inline std::string assetNotFound(std::string_view path) { return "asset not found: " + std::string(path); }

inline constexpr std::string_view kOnlyPostAndOptions = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kInvokeKeyMismatch =
    "zemo: dropped a page command whose invoke key does not match this process";
inline constexpr std::string_view kContextBuildFailed =
    "zemo: building the application context failed during creation";
inline constexpr std::string_view kThreadStartFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kAppRunFailed = "zemo: the application failed to run: ";
inline std::string pluginInitFailed(std::string_view name, std::string_view error) {
  return "failed to initialize plugin `" + std::string(name) + "`: " + std::string(error);
}
inline std::string setupFailed(std::string_view error) {
  return "Failed to setup app: " + std::string(error);
}
inline std::string restartFailed(std::string_view error) {
  return "failed to restart app: " + std::string(error);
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
