#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "window_state/saved_window_state.hpp"

namespace zemo {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

// The saved states; an absent file gives none. A file that is not a regular file, is larger than any
// real geometry file, cannot be read or does not parse fails with a text saying so.
Result<WindowStateMap> loadWindowStateFile(const std::filesystem::path& file);

// Replaces the file's content at once: the text goes to a temporary file in the same folder (mode
// 0600), which is then renamed over the file. Missing folders are created private (0700).
Result<void> storeWindowStateFile(const std::filesystem::path& file, std::string_view text);

}  // namespace zemo
