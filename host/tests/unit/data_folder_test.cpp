#include "commands/data_folder.hpp"

#include <gtest/gtest.h>

#include <map>

#include "commands_test_support.hpp"

namespace zemo {
namespace {

constexpr const char* kIdentifier = "com.zemohq.quorix.linux";

class HomeEnvironment final : public SystemEnvironment {
 public:
  std::map<std::string, std::string, std::less<>> variables{{"HOME", "/home/u"}};
  std::optional<std::string> variable(std::string_view name) const override {
    const auto found = variables.find(name);
    return found != variables.end() ? std::optional<std::string>(found->second) : std::nullopt;
  }
  std::optional<std::string> accountHome() const override { return std::nullopt; }
  std::optional<std::string> readText(const std::filesystem::path&) const override { return std::nullopt; }
  std::optional<std::filesystem::path> executablePath() const override { return std::nullopt; }
};

CommandLineGrammar zemoGrammar() {
  const auto settings = parseCommandLineSettings(nlohmann::json::parse(R"({
    "description": "ZEMO: ZEMO is time-based 2FA tokens manager",
    "args": [{"name": "data-dir", "short": "d", "takesValue": true, "multiple": false}]
  })"));
  EXPECT_TRUE(settings.ok()) << settings.error();
  return CommandLineGrammar{"ZEMO", "2.1.1", *settings};
}

struct FolderCase {
  std::vector<std::string> arguments;
  std::string folder;  // "@" stands for the working folder
};

class PageDataFolder : public ::testing::TestWithParam<FolderCase> {};

// The folder the page's storage will use for the same command line: the lock must guard that one.
TEST_P(PageDataFolder, IsTheFolderThePageUses) {
  const FolderCase& c = GetParam();
  const auto folder = pageDataFolder(zemoGrammar(), c.arguments, HomeEnvironment{}, kIdentifier);
  ASSERT_TRUE(folder.ok()) << folder.error();
  std::string expected = c.folder;
  if (expected.starts_with("@")) {
    expected = (std::filesystem::current_path() / expected.substr(2)).lexically_normal().string();
  }
  EXPECT_EQ(folder->string(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageDataFolder,
    ::testing::Values(FolderCase{{}, "/home/u/.local/share/com.zemohq.quorix.linux"},
                      FolderCase{{"-d", "/srv/vault"}, "/srv/vault"},
                      FolderCase{{"--data-dir", "/srv/vault/"}, "/srv/vault"},
                      FolderCase{{"-d", "/srv/a/../vault/."}, "/srv/vault"},
                      FolderCase{{"-d", "vault"}, "@/vault"},
                      // an empty value, or a command line the page cannot read: the page uses the default
                      FolderCase{{"-d", ""}, "/home/u/.local/share/com.zemohq.quorix.linux"},
                      FolderCase{{"-d", "/a", "-d", "/b"}, "/home/u/.local/share/com.zemohq.quorix.linux"},
                      FolderCase{{"--unknown"}, "/home/u/.local/share/com.zemohq.quorix.linux"},
                      FolderCase{{"--help"}, "/home/u/.local/share/com.zemohq.quorix.linux"}));

TEST(PageDataFolder, WithoutHomeOrOptionTheFolderIsUnknown) {
  HomeEnvironment environment;
  environment.variables.clear();
  const auto folder = pageDataFolder(zemoGrammar(), {}, environment, kIdentifier);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "unknown path");
}

TEST(CreateDataFolder, MakesMissingFoldersPrivateAndAcceptsAnExistingOne) {
  testing::TempFolder root;
  const auto folder = root.path() / "a" / "b";
  ASSERT_TRUE(createDataFolder(folder).ok());
  EXPECT_EQ(testing::modeOf(folder) & 0077, 0u);
  EXPECT_TRUE(createDataFolder(folder).ok());
  testing::writeFile(root.path() / "file", "");
  EXPECT_EQ(createDataFolder(root.path() / "file").error(), "File exists");
}

}  // namespace
}  // namespace zemo
