#pragma once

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

}  // namespace zemo::texts
