#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace zemo {

// Opens a file for the files commands, refusing anything that is not a regular file (a pipe, a device, a
// folder, a socket) before a read or write could wait on it. `flags` are open(2)'s; the descriptor is
// close-on-exec and blocking. Failures read "failed to open file at path: {shownPath} with error: ...".
Result<UniqueFd> openRegularFile(const std::filesystem::path& path, int flags, mode_t mode,
                                 std::string_view shownPath);

}  // namespace zemo
