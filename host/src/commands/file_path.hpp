#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/file_scope.hpp"

namespace zemo {

// A path argument of a files command that passed every check.
struct FilePath {
  std::string text;                 // as the page meant it (a file: URL decoded); failure texts show this
  std::filesystem::path path;       // what the system calls are given
  std::filesystem::path canonical;  // links and "." resolved, as the scope sees it
};

// Accepts plain text or a file: URL, refuses ".." components, then asks the scope about the canonical path.
// `command` names the command in refusals of malformed input.
Result<FilePath> checkFilePath(std::string_view given, std::string_view command, const FileScope& scope);

// The canonical form of a path that may not exist yet: the existing part resolved, the rest appended.
std::filesystem::path canonicalForScope(const std::filesystem::path& path);

}  // namespace zemo
