/*
 * Turns JSON option declarations into a CLI11 parser, runs the process arguments through it and
 * reports the outcome as ordered JSON. The settings reader checks the declarations, the parse step
 * declares them in CLI11, and the text lookup picks one entry out of the finished answer. Help and
 * version requests arrive as CLI11 exceptions yet count as successful answers.
 */
#include "commands/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "core/error_texts.hpp"

namespace zemo {

namespace {

using Ordered = nlohmann::ordered_json;

Ordered matchesWith(Ordered args) {
  Ordered result;
  result["args"] = std::move(args);
  result["subcommand"] = nullptr;
  return result;
}

// Help and version answers hold this one entry and none of the declared options, so a reader must
// look an option up before using it.
Ordered singleEntry(const std::string& name, Ordered value) {
  Ordered args;
  args[name] = Ordered{{"value", std::move(value)}, {"occurrences", 0}};
  return matchesWith(std::move(args));
}

// CLI11 takes both names in one comma-separated text: d and data-dir become "-d,--data-dir";
// without a short name it is "--data-dir".
std::string flagSpelling(const CommandLineOption& option) {
  std::string spelling;
  if (option.shortName) {
    spelling = std::string("-") + *option.shortName + ",";
  }
  return spelling + "--" + option.name;
}

// The value's shape follows the declaration: a boolean for a flag, a list for a repeatable option,
// a text for a single one, null for a value option that was not given. A repeatable option given
// as a and then b yields ["a","b"] with 2 occurrences.
Ordered entryFor(const CommandLineOption& option, const CLI::Option& parsed) {
  const auto occurrences = parsed.count();
  Ordered value = nullptr;
  if (!option.takesValue) {
    value = occurrences > 0;
  } else if (occurrences > 0 && option.multiple) {
    value = Ordered::array();
    for (const auto& text : parsed.results()) {
      value.push_back(text);
    }
  } else if (occurrences > 0 && !parsed.results().empty()) {
    value = parsed.results().front();
  }
  return Ordered{{"value", std::move(value)}, {"occurrences", occurrences}};
}

}  // namespace

Result<CommandLineSettings> parseCommandLineSettings(const nlohmann::json& settings) {
  if (!settings.is_object()) {
    return fail("command-line settings must be an object");
  }
  CommandLineSettings parsed;
  if (const auto found = settings.find("description"); found != settings.end()) {
    if (!found->is_string()) {
      return fail("command-line settings: \"description\" must be a text");
    }
    parsed.description = found->get<std::string>();
  }
  const auto args = settings.find("args");
  if (args == settings.end()) {
    return parsed;
  }
  if (!args->is_array()) {
    return fail("command-line settings: \"args\" must be a list");
  }
  for (const auto& entry : *args) {
    // contains must be tested before the const operator[], which requires the key to exist.
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        entry["name"].get<std::string>().empty()) {
      return fail("command-line settings: every option needs a \"name\" text");
    }
    CommandLineOption option;
    option.name = entry["name"].get<std::string>();
    if (entry.contains("short")) {
      const auto& shortName = entry["short"];
      // size() counts bytes, so a character that takes two bytes in UTF-8 is refused.
      if (!shortName.is_string() || shortName.get<std::string>().size() != 1) {
        return fail("command-line settings: \"short\" of " + option.name + " must be one character");
      }
      option.shortName = shortName.get<std::string>().front();
    }
    // Types are checked first because value() below throws on a member of the wrong type; its
    // default covers only an absent one.
    for (const auto* key : {"takesValue", "multiple"}) {
      if (entry.contains(key) && !entry[key].is_boolean()) {
        return fail("command-line settings: \"" + std::string(key) + "\" of " + option.name +
                    " must be a boolean");
      }
    }
    option.takesValue = entry.value("takesValue", false);
    option.multiple = entry.value("multiple", false);
    parsed.options.push_back(std::move(option));
  }
  return parsed;
}

CommandOutcome getCommandLineMatches(const CommandLineGrammar& grammar,
                                     const std::vector<std::string>& arguments) {
  CLI::App app(grammar.settings.description, grammar.programName);
  std::vector<CLI::Option*> declared;
  try {
    // Declaring sits inside the try because CLI11 throws on a name it cannot accept, such as a
    // duplicate or one that collides with its built-in --help.
    app.set_version_flag("-V,--version", grammar.version);
    for (const auto& option : grammar.settings.options) {
      CLI::Option* added =
          option.takesValue ? app.add_option(flagSpelling(option)) : app.add_flag(flagSpelling(option));
      if (option.takesValue) {
        added->expected(1)->type_name("TEXT");
      }
      // Repeating an option that is not marked multiple fails the parse instead of letting one
      // value win.
      added->multi_option_policy(option.multiple ? CLI::MultiOptionPolicy::TakeAll
                                                 : CLI::MultiOptionPolicy::Throw);
      declared.push_back(added);
    }
  } catch (const CLI::Error& error) {
    return fail(texts::parseArguments(error.what()));
  }

  // CLI11 consumes the list from its back.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help and version exceptions derive from ParseError, so their handlers must stay ahead of
    // the general one.
    return singleEntry("help", app.help());
  } catch (const CLI::CallForAllHelp&) {
    return singleEntry("help", app.help("", CLI::AppFormatMode::All));
  } catch (const CLI::CallForVersion&) {
    return singleEntry("version", nullptr);
  } catch (const CLI::ParseError& error) {
    return fail(texts::parseArguments(error.what()));
  }

  // Starting from an empty object makes a grammar without options answer {} and not null.
  Ordered args = Ordered::object();
  for (std::size_t i = 0; i < declared.size(); ++i) {
    // declared holds one pointer per option in the same order, so index i means the same option in
    // both lists. Options that were not given get an entry too.
    args[grammar.settings.options[i].name] = entryFor(grammar.settings.options[i], *declared[i]);
  }
  return matchesWith(std::move(args));
}

std::optional<std::string> commandLineText(const CommandLineGrammar& grammar,
                                           const std::vector<std::string>& arguments, const std::string& name) {
  auto matches = getCommandLineMatches(grammar, arguments);
  if (!matches) {
    return std::nullopt;
  }
  const auto& args = matches->json().at("args");
  const auto entry = args.find(name);
  // Flags, lists and options not given hold no string, so they end as nothing here.
  if (entry == args.end() || !entry->contains("value") || !entry->at("value").is_string()) {
    return std::nullopt;
  }
  auto text = entry->at("value").get<std::string>();
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

}  // namespace zemo
