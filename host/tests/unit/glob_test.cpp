#include "core/glob.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "commands/file_scope.hpp"
#include "commands/resolve_directory.hpp"

namespace zemo {
namespace {

struct GlobCase {
  std::string pattern;
  std::string path;
  bool matches;
};

class PathGlobs : public ::testing::TestWithParam<GlobCase> {};

TEST_P(PathGlobs, FollowTheLeadingDotRule) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(globMatches(c.pattern, c.path, kPathGlob), c.matches) << c.pattern << " vs " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathGlobs,
    ::testing::Values(GlobCase{"**", "/home/u/data/secrets.txt", true}, GlobCase{"**", "/", true},
                      GlobCase{"**", "/home/u/.local/share/x", false},
                      GlobCase{"**", "/home/u/.hidden", false},
                      GlobCase{"**", "/home/u/file.with.dots.txt", true}, GlobCase{"**", "/a/b./c", true},
                      GlobCase{"/home/u/.local/share/app/**", "/home/u/.local/share/app/_zemo_storage_/s.txt",
                               true},
                      GlobCase{"/home/u/.local/share/app/**", "/home/u/.local/share/app/.cache/x", false},
                      GlobCase{"/home/u/.local/share/app", "/home/u/.local/share/app", true},
                      GlobCase{"/home/*/x", "/home/u/x", true}, GlobCase{"/home/*/x", "/home/.u/x", false},
                      GlobCase{"/home/*", "/home/u/x", false}, GlobCase{"/home/.*", "/home/.u", true},
                      GlobCase{"/a/**/z", "/a/z", true}, GlobCase{"/a/**/z", "/a/b/c/z", true},
                      GlobCase{"/a/**/z", "/a/.b/z", false}, GlobCase{"/a/?", "/a/.", false},
                      GlobCase{"/a/[bc]", "/a/c", true}, GlobCase{"/a/[!bc]", "/a/c", false}));

TEST(LabelGlobs, MatchTheWholeLabel) {
  EXPECT_TRUE(globMatches("main", "main"));
  EXPECT_FALSE(globMatches("main", "main2"));
  EXPECT_FALSE(globMatches("main", "other"));
  EXPECT_TRUE(globMatches("ma*", "main"));
}

TEST(FileAccessScope, AdmitsOwnHiddenFoldersAndPickedFiles) {
  ScopeFolders folders{"/home/u/.local/share/com.zemohq.quorix.linux",
                       "/home/u/.config/com.zemohq.quorix.linux"};
  FileAccessScope scope(ScopeEntries{{"**", "$APPDATA", "$APPDATA/**", "$APPCONFIG/**"}, {}}, folders);
  EXPECT_TRUE(scope.allows("/data/zemo/_zemo_storage_/secrets.txt"));
  EXPECT_TRUE(scope.allows("/home/u/.local/share/com.zemohq.quorix.linux"));
  EXPECT_TRUE(scope.allows("/home/u/.local/share/com.zemohq.quorix.linux/_zemo_storage_/secrets.txt"));
  EXPECT_TRUE(scope.allows("/home/u/.config/com.zemohq.quorix.linux/x.json"));
  EXPECT_FALSE(scope.allows("/home/u/.local/share/other-app/x"));
  EXPECT_FALSE(scope.allows("/home/u/.ssh/id_ed25519"));
  scope.admit("/home/u/.exports/backup.zemo.txt");
  EXPECT_TRUE(scope.allows("/home/u/.exports/backup.zemo.txt"));
  EXPECT_FALSE(scope.allows("/home/u/.exports/other.txt"));
}

TEST(FileAccessScope, EscapesGlobCharactersInTheFolder) {
  ScopeFolders folders{"/home/[u]/.local/share/app", "/c"};
  FileAccessScope scope(ScopeEntries{{"$APPDATA/**"}, {}}, folders);
  EXPECT_TRUE(scope.allows("/home/[u]/.local/share/app/x"));
  EXPECT_FALSE(scope.allows("/home/u/.local/share/app/x"));
}

TEST(FileAccessScope, AdmitsOwnFoldersReachedThroughALink) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "zemo-scope-XXXXXX").string();
  const fs::path root = fs::canonical(::mkdtemp(pattern.data()));
  fs::create_directories(root / "var/home/u/.local/share/app");
  fs::create_directory_symlink(root / "var/home", root / "home");

  // The folder as the environment names it; the page's paths arrive canonical.
  FileAccessScope scope(ScopeEntries{{"**", "$APPDATA/**"}, {}},
                        ScopeFolders{root / "home/u/.local/share/app", root / "home/u/.config/app"});
  EXPECT_TRUE(scope.allows(root / "var/home/u/.local/share/app/_zemo_storage_/secrets.txt"));
  EXPECT_FALSE(scope.allows(root / "var/home/u/.local/share/other/x"));
  fs::remove_all(root);
}

class AccountOnlyEnvironment final : public SystemEnvironment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    if (name == "HOME") {
      return std::string();
    }
    return std::nullopt;
  }
  std::optional<std::string> accountHome() const override { return "/home/u"; }
  std::optional<std::string> readText(const std::filesystem::path&) const override { return std::nullopt; }
  std::optional<std::filesystem::path> executablePath() const override { return std::nullopt; }
};

// With HOME empty the page's AppData comes from the user database; the scope must name the same folder.
TEST(FileAccessScope, UsesTheFoldersThePageIsGiven) {
  const AccountOnlyEnvironment environment;
  const ScopeFolders folders = scopeFoldersFor(environment, "com.zemohq.quorix.linux");
  EXPECT_EQ(folders.appData.string(),
            resolveDirectory(DirectoryKind::AppData, environment, "com.zemohq.quorix.linux").value());
  EXPECT_EQ(folders.appConfig.string(), "/home/u/.config/com.zemohq.quorix.linux");
}

}  // namespace
}  // namespace zemo
