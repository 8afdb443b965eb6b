/*
 * Checks how a command line, an environment and a working folder combine into the data folder.
 * pageDataFolder gives the normalised folder to lock and falls back to the default when the
 * arguments cannot be parsed, while pageCommandLineMatches gives the page its parsed options and
 * reports such arguments as an error. Both are run with the same grammar and working folder so
 * that their answers can be compared. The last test covers creating the folder on disk.
 */
#include "commands/data_folder.hpp"

#include <gtest/gtest.h>

#include <map>

#include "commands_test_support.hpp"

namespace zemo {
namespace {

constexpr const char* kIdentifier = "com.zemohq.quorix.linux";

// Answers only from the map and reports no account home, so clearing the map leaves no source for
// a home folder.
class HomeEnvironment final : public SystemEnvironment {
 public:
  // The transparent comparator std::less<> lets find() take a string_view without building a
  // std::string first.
  std::map<std::string, std::string, std::less<>> variables{{"HOME", "/home/u"}};
  std::optional<std::string> variable(std::string_view name) const override {
    const auto found = variables.find(name);
    return found != variables.end() ? std::optional<std::string>(found->second) : std::nullopt;
  }
  std::optional<std::string> accountHome() const override { return std::nullopt; }
  std::optional<std::string> readText(const std::filesystem::path&) const override { return std::nullopt; }
  std::optional<std::filesystem::path> executablePath() const override { return std::nullopt; }
};

// The option is declared with "multiple" false, which is why giving -d twice counts as an
// unreadable command line in the table below.
CommandLineGrammar zemoGrammar() {
  const auto settings = parseCommandLineSettings(nlohmann::json::parse(R"({
    "description": "ZEMO: ZEMO is time-based 2FA tokens manager",
    "args": [{"name": "data-dir", "short": "d", "takesValue": true, "multiple": false}]
  })"));
  EXPECT_TRUE(settings.ok()) << settings.error();
  return CommandLineGrammar{"ZEMO", "2.1.1", *settings};
}

constexpr const char* kWorkingFolder = "/work/here";

struct FolderCase {
  std::vector<std::string> arguments;
  std::string folder;
};

class PageDataFolder : public ::testing::TestWithParam<FolderCase> {};

// The folder the page's storage will use for the same command line: the lock must guard that one.
TEST_P(PageDataFolder, IsTheFolderThePageUses) {
  const FolderCase& c = GetParam();
  const auto folder = pageDataFolder(zemoGrammar(), c.arguments, HomeEnvironment{}, kIdentifier, kWorkingFolder);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder->string(), c.folder);
}

// Results are normalised: "." and ".." are folded and a trailing slash is dropped. From
// /work/here, "../../../vault/" climbs to /work, then to /, where the third ".." has no further
// effect, and gives /vault. The default is HOME, then .local/share, then the identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, PageDataFolder,
    ::testing::Values(FolderCase{{}, "/home/u/.local/share/com.zemohq.quorix.linux"},
                      FolderCase{{"-d", "/srv/vault"}, "/srv/vault"},
                      FolderCase{{"--data-dir", "/srv/vault/"}, "/srv/vault"},
                      FolderCase{{"-d", "/srv/a/../vault/."}, "/srv/vault"},
                      FolderCase{{"-d", "vault"}, "/work/here/vault"},
                      // a leading ".." climbs from the working folder, as the user meant it
                      FolderCase{{"-d", "../vault"}, "/work/vault"},
                      FolderCase{{"--data-dir", "../../../vault/"}, "/vault"},
                      FolderCase{{"-d", "./a/../b"}, "/work/here/b"},
                      // an empty value, or a command line the page cannot read: the page uses the default
                      FolderCase{{"-d", ""}, "/home/u/.local/share/com.zemohq.quorix.linux"},
                      FolderCase{{"-d", "/a", "-d", "/b"}, "/home/u/.local/share/com.zemohq.quorix.linux"},
                      FolderCase{{"--unknown"}, "/home/u/.local/share/com.zemohq.quorix.linux"},
                      FolderCase{{"--help"}, "/home/u/.local/share/com.zemohq.quorix.linux"}));

TEST(PageDataFolder, WithoutHomeOrOptionTheFolderIsUnknown) {
  HomeEnvironment environment;
  environment.variables.clear();
  const auto folder = pageDataFolder(zemoGrammar(), {}, environment, kIdentifier, kWorkingFolder);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "unknown path");
}

// Only a relative value needs the working folder, so an empty one is an error for "vault" but
// makes no difference to "/srv/v".
TEST(PageDataFolder, ARelativeFolderWithoutAWorkingFolderIsRefused) {
  EXPECT_FALSE(pageDataFolder(zemoGrammar(), {"-d", "vault"}, HomeEnvironment{}, kIdentifier, "").ok());
  EXPECT_EQ(pageDataFolder(zemoGrammar(), {"-d", "/srv/v"}, HomeEnvironment{}, kIdentifier, "")->string(),
            "/srv/v");
}

// The page joins what commandLine.getMatches gives it: it must already name the folder the lock took.
TEST(PageCommandLineMatches, GivesTheDataFolderAnchoredToTheWorkingFolder) {
  struct Case {
    std::vector<std::string> arguments;
    // Held as JSON so that an option that was not given (null) stays distinct from one given with
    // an empty value ("").
    nlohmann::json value;
  };
  const Case cases[] = {
      {{"-d", "../vault"}, "/work/vault"},
      {{"-d", "/srv/../vault"}, "/srv/../vault"},  // absolute: as given, the page normalises it
      {{"-d", ""}, ""},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    const auto matches = pageCommandLineMatches(zemoGrammar(), c.arguments, kWorkingFolder);
    ASSERT_TRUE(matches.ok()) << matches.error();
    EXPECT_EQ(matches->json()["args"]["data-dir"]["value"], c.value);
    // An empty value still counts as one occurrence; only the case without arguments expects 0.
    EXPECT_EQ(matches->json()["args"]["data-dir"]["occurrences"], c.arguments.empty() ? 0 : 1);
  }
  // With --help the data-dir entry is missing altogether, unlike an ordinary command line without
  // the option, where it is present with a null value.
  const auto help = pageCommandLineMatches(zemoGrammar(), {"--help"}, kWorkingFolder);
  ASSERT_TRUE(help.ok());
  EXPECT_FALSE(help->json()["args"].contains("data-dir"));
  EXPECT_FALSE(pageCommandLineMatches(zemoGrammar(), {"--foo"}, kWorkingFolder).ok());
}

TEST(CreateDataFolder, MakesMissingFoldersPrivateAndAcceptsAnExistingOne) {
  testing::TempFolder root;
  const auto folder = root.path() / "a" / "b";
  ASSERT_TRUE(createDataFolder(folder).ok());
  // The mask keeps the group and other bits: mode 0700 gives 0, while 0755 would leave 055 and
  // fail.
  EXPECT_EQ(testing::modeOf(folder) & 0077, 0u);
  EXPECT_TRUE(createDataFolder(folder).ok());
  testing::writeFile(root.path() / "file", "");
  // An existing folder is accepted, but a regular file at the same path is an error.
  EXPECT_EQ(createDataFolder(root.path() / "file").error(), "File exists");
}

}  // namespace
}  // namespace zemo
