#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zemo {

struct SaveDialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "txt"
};

struct SaveDialogRequest {
  std::string title;
  std::optional<std::filesystem::path> startFolder;
  std::optional<std::string> proposedName;
  std::vector<SaveDialogFilter> filters;
};

// The platform's save panel. choose() blocks the calling worker until the user closes the panel, which
// itself runs on the main thread; never call it from the main thread. std::nullopt: cancelled.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual std::optional<std::filesystem::path> choose(const SaveDialogRequest& request) = 0;
};

}  // namespace zemo
