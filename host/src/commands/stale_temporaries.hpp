#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace zemo {

struct TemporaryCleanup {
  std::size_t removed = 0;
  std::size_t left = 0;    // matched but could not be removed
  std::string firstError;  // why the first of those stayed
};

// Removes what cut-short atomic writes left in `folder`: regular files named exactly as the writer names its
// temporaries (core/temporary_name.hpp), nothing else. Links are never followed, neither the folder itself
// nor an entry; a link, folder or special file of that name stays. Meant for the start, once this process
// holds the data folder's lock, so no writer of this app can be in the middle of a replace. A missing folder
// (first run) removes nothing; a folder that cannot be listed fails with the system's text.
Result<TemporaryCleanup> removeStaleTemporaries(const std::filesystem::path& folder);

}  // namespace zemo
