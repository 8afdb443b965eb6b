#include "core/restart.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

namespace zemo {

std::filesystem::path restartExecutable(const std::filesystem::path& running) {
  const std::filesystem::path folder = running.parent_path();
  std::ifstream marker(folder / kBundleMarkerFile);
  if (!marker) {
    return running;
  }
  auto value = nlohmann::json::parse(marker, nullptr, false);
  if (value.is_discarded() || !value.is_object() || !value.contains("executable") ||
      !value["executable"].is_string()) {
    return running;
  }
  const std::string name = value["executable"].get<std::string>();
  // A plain file name inside the bundle folder, nothing else.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return running;
  }
  return folder / name;
}

}  // namespace zemo
