#include "commands/save_file_command.hpp"

#include <system_error>

#include "commands/error_texts.hpp"
#include "commands/file_path.hpp"

namespace zemo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCommand = "dialogs.saveFile";

Checked<std::vector<SaveDialogFilter>> readFilters(const CommandArgs& reader, const nlohmann::json& options) {
  using Result = Checked<std::vector<SaveDialogFilter>>;
  std::vector<SaveDialogFilter> filters;
  const auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return Result::ok(std::move(filters));
  if (!found->is_array()) return Result::fail(reader.invalid("filters", "expected a list of filters"));
  for (const auto& entry : *found) {
    const auto entryReader = reader.nested(entry);
    if (!entry.is_object()) return Result::fail(reader.invalid("filters", "expected a list of filters"));
    auto name = entryReader.requiredString("name");
    if (name.failed()) return Result::fail(std::move(name.error));
    auto extensions = entryReader.requiredArray("extensions");
    if (extensions.failed()) return Result::fail(std::move(extensions.error));
    SaveDialogFilter filter{std::move(*name.value), {}};
    for (const auto& extension : *extensions.value) {
      if (!extension.is_string() || !isValidUtf8(extension.get_ref<const std::string&>()))
        return Result::fail(reader.invalid("extensions", "expected a list of texts"));
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return Result::ok(std::move(filters));
}

}  // namespace

void applyDefaultPath(const fs::path& defaultPath, SaveDialogRequest& request) {
  std::error_code error;
  if (fs::is_directory(defaultPath, error)) {
    request.startFolder = defaultPath;
    return;
  }
  if (defaultPath.has_parent_path()) request.startFolder = defaultPath.parent_path();
  if (defaultPath.has_filename()) request.proposedName = defaultPath.filename().string();
}

Checked<SaveDialogRequest> readSaveDialogRequest(const nlohmann::json& args) {
  using Result = Checked<SaveDialogRequest>;
  const CommandArgs reader(kCommand, args);
  auto options = reader.requiredObject("options");
  if (options.failed()) return Result::fail(std::move(options.error));
  const auto optionReader = reader.nested(*options.value);

  SaveDialogRequest request;
  auto title = optionReader.optionalString("title");
  if (title.failed()) return Result::fail(std::move(title.error));
  request.title = title.value->value_or("");
  auto defaultPath = optionReader.optionalString("defaultPath");
  if (defaultPath.failed()) return Result::fail(std::move(defaultPath.error));
  auto filters = readFilters(optionReader, *options.value);
  if (filters.failed()) return Result::fail(std::move(filters.error));
  request.filters = std::move(*filters.value);
  if (defaultPath.value->has_value() && !(*defaultPath.value)->empty())
    applyDefaultPath(**defaultPath.value, request);
  return Result::ok(std::move(request));
}

CommandResult saveFileCommand(const nlohmann::json& args, SaveDialog& dialog, FileScope& scope) {
  auto request = readSaveDialogRequest(args);
  if (request.failed()) return CommandResult::fail(request.error);
  const auto chosen = dialog.choose(*request.value);
  if (!chosen) return CommandResult::ok();
  // The page can only name paths as text; one it cannot spell would be written somewhere else.
  if (!isValidUtf8(chosen->string())) return CommandResult::fail(std::string(error_texts::kPathNotUtf8));
  scope.admit(canonicalForScope(*chosen));
  return CommandResult::ok(chosen->string());
}

}  // namespace zemo
