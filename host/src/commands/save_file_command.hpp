#pragma once

#include <nlohmann/json.hpp>

#include "commands/command_args.hpp"
#include "commands/file_scope.hpp"
#include "commands/save_dialog.hpp"
#include "core/command_answer.hpp"

namespace zemo {

// Reads {options: {defaultPath, title, filters: [{name, extensions}]}} and works out where the panel opens.
Result<SaveDialogRequest> readSaveDialogRequest(const nlohmann::json& args);

// An existing folder is where the panel opens; anything else gives its parent folder (when it has one)
// and its last component as the proposed name.
void applyDefaultPath(const std::filesystem::path& defaultPath, SaveDialogRequest& request);

// dialogs.saveFile: the chosen path, admitted to the file scope for this run, or null when cancelled.
CommandOutcome saveFileCommand(const nlohmann::json& args, SaveDialog& dialog, FileScope& scope);

}  // namespace zemo
