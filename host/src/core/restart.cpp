/*
 * Picks the path to start from the description found in the running executable's own folder.
 */
#include "core/restart.hpp"

namespace zemo {

std::filesystem::path restartExecutable(const std::filesystem::path& running) {
  const std::filesystem::path folder = running.parent_path();
  auto description = readBundleDescription(folder);
  return description ? folder / description->executable : running;
}

}  // namespace zemo
