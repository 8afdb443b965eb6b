#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_args.hpp"
#include "core/command_answer.hpp"

namespace zemo {

struct CommandLineOption {
  std::string name;
  std::optional<char> shortName;
  bool takesValue = false;
  bool multiple = false;
};

// The "cli" entry of the host-service settings.
struct CommandLineSettings {
  std::string description;
  std::vector<CommandLineOption> options;
};

struct CommandLineGrammar {
  std::string programName;
  std::string version;
  CommandLineSettings settings;
};

// Reads {"description", "args": [{"name", "short", "takesValue", "multiple"}]}; the error says what is wrong.
Result<CommandLineSettings> parseCommandLineSettings(const nlohmann::json& settings);

// commandLine.getMatches: parses the process arguments (program name excluded) with a parser built anew
// from the grammar on every call, so the answer never depends on an earlier call.
CommandOutcome getCommandLineMatches(const CommandLineGrammar& grammar,
                                     const std::vector<std::string>& arguments);

// The text value of one option when the arguments parse and it was given non-empty; otherwise nothing (the
// page then falls back to its default folder, so the host must not admit one).
std::optional<std::string> commandLineText(const CommandLineGrammar& grammar,
                                           const std::vector<std::string>& arguments, const std::string& name);

}  // namespace zemo
