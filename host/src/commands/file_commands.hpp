#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "commands/file_scope.hpp"
#include "core/command_answer.hpp"

namespace zemo {

// What the host gives files and folders it creates when the page names no mode: the vault and the password
// hint are the user's alone.
inline constexpr mode_t kDefaultFileMode = 0600;
inline constexpr mode_t kDefaultDirectoryMode = 0700;

// Creates every missing folder of the path, each with this mode; an existing folder is fine. 0 or errno.
int makeDirectories(const std::filesystem::path& path, mode_t mode);

// files.createDirectory {path, options?: {recursive, mode}}
CommandOutcome createDirectoryCommand(const nlohmann::json& args, const FileScope& scope);
// files.readTextFile {path}: the file's bytes, undecoded; anything but a regular file is refused
CommandOutcome readTextFileCommand(const nlohmann::json& args, const FileScope& scope);
// files.exists {path}: true, false when the system says there is no such file, else a failure (cannot tell)
CommandOutcome existsCommand(const nlohmann::json& args, const FileScope& scope);

}  // namespace zemo
