/*
 * Turns the page's save request into a platform panel, and the user's choice into a path the page
 * may then write. The arguments are read in full into a SaveDialogRequest before the panel is
 * shown, so a malformed request fails without opening it. A cancelled panel answers null and
 * leaves the file scope as it was. Since choose() blocks until the panel closes, the command has
 * to run on a worker, not on the main thread.
 */
#include "commands/save_file_command.hpp"

#include <system_error>

#include "commands/file_path.hpp"
#include "core/error_texts.hpp"

namespace zemo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCommand = "dialogs.saveFile";

Result<std::vector<SaveDialogFilter>> readFilters(const CommandArgs& reader, const nlohmann::json& options) {
  std::vector<SaveDialogFilter> filters;
  const auto found = options.find("filters");
  if (found == options.end() || found->is_null()) {
    return filters;
  }
  if (!found->is_array()) {
    return fail(reader.invalid("filters", "expected a list of filters"));
  }
  for (const auto& entry : *found) {
    const auto entryReader = reader.nested(entry);
    if (!entry.is_object()) {
      return fail(reader.invalid("filters", "expected a list of filters"));
    }
    auto name = entryReader.requiredString("name");
    if (!name) {
      return std::move(name).failure();
    }
    auto extensions = entryReader.requiredArray("extensions");
    if (!extensions) {
      return std::move(extensions).failure();
    }
    SaveDialogFilter filter{std::move(*name), {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string() || !isValidUtf8(extension.get_ref<const std::string&>())) {
        return fail(reader.invalid("extensions", "expected a list of texts"));
      }
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

void applyDefaultPath(const fs::path& defaultPath, SaveDialogRequest& request) {
  std::error_code error;
  // With an error_code this overload reports a missing or unreadable path as "not a folder"
  // instead of throwing, so such paths are split below. When /home/a/new.txt is no folder, the
  // panel opens in /home/a and proposes new.txt; a bare new.txt sets only the name.
  if (fs::is_directory(defaultPath, error)) {
    request.startFolder = defaultPath;
    return;
  }
  if (defaultPath.has_parent_path()) {
    request.startFolder = defaultPath.parent_path();
  }
  if (defaultPath.has_filename()) {
    request.proposedName = defaultPath.filename().string();
  }
}

Result<SaveDialogRequest> readSaveDialogRequest(const nlohmann::json& args) {
  const CommandArgs reader(kCommand, args);
  auto options = reader.requiredObject("options");
  if (!options) {
    return std::move(options).failure();
  }
  const auto optionReader = reader.nested(*options);

  SaveDialogRequest request;
  auto title = optionReader.optionalString("title");
  if (!title) {
    return std::move(title).failure();
  }
  request.title = title->value_or("");
  auto defaultPath = optionReader.optionalString("defaultPath");
  if (!defaultPath) {
    return std::move(defaultPath).failure();
  }
  auto filters = readFilters(optionReader, *options);
  if (!filters) {
    return std::move(filters).failure();
  }
  request.filters = std::move(*filters);
  // Applied last, so the disk is looked at only once the whole request has proved readable. An
  // empty text counts as absent.
  if (defaultPath->has_value() && !(*defaultPath)->empty()) {
    applyDefaultPath(**defaultPath, request);
  }
  return request;
}

CommandOutcome saveFileCommand(const nlohmann::json& args, SaveDialog& dialog, FileScope& scope) {
  auto request = readSaveDialogRequest(args);
  if (!request) {
    return request.failure();
  }
  const auto chosen = dialog.choose(*request);
  if (!chosen) {
    return nullptr;
  }
  // The page can only name paths as text; one it cannot spell would be written somewhere else.
  if (!isValidUtf8(chosen->string())) {
    return fail(std::string(texts::kPathNotUtf8));
  }
  // Comes after the UTF-8 check, so a refused path gains no access. The scope gets the canonical
  // form, the page the path as chosen.
  scope.admit(canonicalForScope(*chosen));
  return chosen->string();
}

}  // namespace zemo
