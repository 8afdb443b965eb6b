/*
 * Tests how program arguments become the JSON that the page receives. Settings are parsed from
 * JSON into a grammar, and each call matches an argument list against it, giving either an object
 * of options or the parser's error text. Parameterised cases cover the accepted and refused forms;
 * help and version requests have answers of their own shape. Further tests cover repeated calls,
 * the lookup of a single option's text, and malformed settings.
 */
#include <gtest/gtest.h>

#include "commands/command_line.hpp"

namespace zemo {
namespace {

CommandLineGrammar zemoGrammar() {
  const auto settings = parseCommandLineSettings(nlohmann::json::parse(R"({
    "description": "ZEMO: ZEMO is time-based 2FA tokens manager",
    "args": [{"name": "data-dir", "short": "d", "takesValue": true, "multiple": false}]
  })"));
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns one.
  EXPECT_TRUE(settings.ok()) << settings.error();
  return CommandLineGrammar{"ZEMO", "2.1.1", *settings};
}

// Builds the expected answer in its exact member order. The ordered JSON type keeps insertion
// order, and the test compares dumped text, so swapping two assignments here would break the
// match.
nlohmann::ordered_json dataDir(nlohmann::ordered_json value, int occurrences) {
  nlohmann::ordered_json matches;
  matches["args"]["data-dir"] = {{"value", std::move(value)}, {"occurrences", occurrences}};
  matches["subcommand"] = nullptr;
  return matches;
}

struct MatchCase {
  std::vector<std::string> arguments;
  nlohmann::ordered_json matches;
};

// Brackets around each argument make empty strings and embedded spaces visible: {"-d", "/tmp/with
// space"} prints as [-d][/tmp/with space].
void PrintArguments(const std::vector<std::string>& arguments, std::ostream* out) {
  for (const auto& argument : arguments) {
    *out << '[' << argument << ']';
  }
}
// GoogleTest finds this overload by argument type and uses it to print a failing case.
void PrintTo(const MatchCase& c, std::ostream* out) { PrintArguments(c.arguments, out); }

class CommandLineMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(CommandLineMatches, GivesEachDeclaredOption) {
  const auto result = getCommandLineMatches(zemoGrammar(), GetParam().arguments);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->json(), GetParam().matches);
  // Member order is part of the answer's shape.
  EXPECT_EQ(result->json().dump(), GetParam().matches.dump());
}

// An option that was not given is still listed, with a null value and 0 occurrences. The short,
// long and "=" spellings all give the same entry under the long name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineMatches,
    ::testing::Values(MatchCase{{}, dataDir(nullptr, 0)}, MatchCase{{"-d", "/tmp/q"}, dataDir("/tmp/q", 1)},
                      MatchCase{{"--data-dir", "/tmp/q"}, dataDir("/tmp/q", 1)},
                      MatchCase{{"--data-dir=/tmp/q"}, dataDir("/tmp/q", 1)},
                      MatchCase{{"-d", "/tmp/with space"}, dataDir("/tmp/with space", 1)}));

struct RefusalCase {
  std::vector<std::string> arguments;
  std::string parserMessage;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { PrintArguments(c.arguments, out); }

class CommandLineRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CommandLineRefusals, RejectWithTheParserMessage) {
  const auto result = getCommandLineMatches(zemoGrammar(), GetParam().arguments);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "failed to parse arguments: " + GetParam().parserMessage);
}

// A repeated option is refused instead of letting the last value win. The message names
// "--data-dir" even when "-d" was typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefusals,
    ::testing::Values(RefusalCase{{"--data-dir", "/a", "--data-dir", "/b"},
                                  "--data-dir: At Most 1 required but received 2"},
                      RefusalCase{{"-d", "/a", "-d", "/b"}, "--data-dir: At Most 1 required but received 2"},
                      RefusalCase{{"--foo"}, "The following argument was not expected: --foo"},
                      RefusalCase{{"stray"}, "The following argument was not expected: stray"},
                      RefusalCase{{"--data-dir"}, "--data-dir: 1 required TEXT missing"}));

TEST(CommandLineHelp, AnswersOnlyTheHelpEntryWithTheHelpText) {
  for (const std::string flag : {"-h", "--help"}) {
    const auto result = getCommandLineMatches(zemoGrammar(), {flag});
    ASSERT_TRUE(result.ok()) << result.error();
    // The help entry replaces the usual list, so "data-dir" is absent here even as a null entry.
    ASSERT_EQ(result->json()["args"].size(), 1U);
    const auto& help = result->json()["args"]["help"];
    // The count stays 0 although the flag was given; the entry's presence is the signal.
    EXPECT_EQ(help["occurrences"], 0);
    const auto text = help["value"].get<std::string>();
    EXPECT_NE(text.find("ZEMO: ZEMO is time-based 2FA tokens manager"), std::string::npos);
    EXPECT_NE(text.find("--data-dir"), std::string::npos);
    EXPECT_TRUE(result->json()["subcommand"].is_null());
  }
}

TEST(CommandLineVersion, AnswersOnlyTheVersionEntry) {
  nlohmann::ordered_json expected;
  // The value is null: the answer says that the version was asked for but does not carry its text.
  expected["args"]["version"] = {{"value", nullptr}, {"occurrences", 0}};
  expected["subcommand"] = nullptr;
  for (const std::string flag : {"-V", "--version"}) {
    const auto result = getCommandLineMatches(zemoGrammar(), {flag});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->json(), expected);
  }
}

TEST(CommandLineMatchesAnew, AnEarlierCallLeavesNoTrace) {
  const auto grammar = zemoGrammar();
  // The grammar object is shared by both calls, so a value or count kept inside it would show up
  // in the second.
  ASSERT_TRUE(getCommandLineMatches(grammar, {"-d", "/tmp/q"}).ok());
  EXPECT_EQ(getCommandLineMatches(grammar, {})->json(), dataDir(nullptr, 0));
}

// The host admits the data folder the page will use: only a parsed, non-empty value names one.
TEST(CommandLineText, NamesTheDataFolderOnlyWhenThePageWouldUseIt) {
  const auto grammar = zemoGrammar();
  // A relative folder is returned as written. One bad argument spoils the whole line: "-d /a
  // --other" names no folder, although "-d /a" alone would be valid.
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> folder;
  } cases[] = {
      {{"-d", "/tmp/q"}, "/tmp/q"},   {{"--data-dir", "rel/q"}, "rel/q"}, {{}, std::nullopt},
      {{"--data-dir", ""}, std::nullopt}, {{"-d", "/a", "-d", "/b"}, std::nullopt},
      {{"-d", "/a", "--other"}, std::nullopt}, {{"--help"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commandLineText(grammar, c.arguments, "data-dir"), c.folder) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLineSettingsReader, RefusesMalformedSettings) {
  // Each text has one defect: a root that is not an object, args that is not a list, an option
  // without a name, a short name of two letters, and a flag given as a number.
  for (const auto* text :
       {R"([])", R"({"args": {}})", R"({"args": [{"short": "d"}]})",
        R"({"args": [{"name": "x", "short": "xy"}]})", R"({"args": [{"name": "x", "takesValue": 1}]})"}) {
    EXPECT_FALSE(parseCommandLineSettings(nlohmann::json::parse(text)).ok()) << text;
  }
}

}  // namespace
}  // namespace zemo
