#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/command_answer.hpp"

namespace zemo {

// Joins and normalises lexically, never consulting the file system and never letting a later absolute
// segment replace the earlier ones: {"/a", "/b"} gives "/a/b". An empty result is ".".
std::string joinPaths(const std::vector<std::string>& segments);

// paths.join {paths: [text]}
CommandOutcome joinPathsCommand(const nlohmann::json& args);

}  // namespace zemo
