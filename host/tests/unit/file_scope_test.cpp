#include "commands/file_scope.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "commands/data_folder.hpp"
#include "commands/resolve_directory.hpp"
#include "core/app_context.hpp"
#include "test_assets.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;

// A real folder, so that canonical forms do not depend on what this machine has under /home.
class ScopeRoot {
 public:
  ScopeRoot() {
    std::string pattern = (fs::temp_directory_path() / "zemo-scope-XXXXXX").string();
    root_ = fs::canonical(::mkdtemp(pattern.data()));
  }
  ~ScopeRoot() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ScopeRoot(const ScopeRoot&) = delete;
  ScopeRoot& operator=(const ScopeRoot&) = delete;
  fs::path operator/(const std::string& relative) const { return root_ / relative; }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

// The scope entries the application ships with.
ScopeEntries shippedEntries() {
  const fixture::FixtureAssets assets({{"/index.html", "x"}});
  return buildApplicationContext(assets.table()).value().permissions.globalScope("files");
}

struct ScopeCase {
  std::string path;  // below the test root
  bool admitted;
};

class ShippedScope : public ::testing::TestWithParam<ScopeCase> {
 protected:
  ScopeRoot root_;
  FileAccessScope scope_{shippedEntries(),
                         ScopeFolders{root_ / "home/u/.local/share/app", root_ / "home/u/.config/app",
                                      root_ / "data/zemo"}};
};

TEST_P(ShippedScope, AdmitsOnlyTheApplicationsFolders) {
  const ScopeCase& c = GetParam();
  EXPECT_EQ(scope_.allows(root_ / c.path), c.admitted) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShippedScope,
    ::testing::Values(
        // The application-data folder (below a hidden folder) and what the page stores there.
        ScopeCase{"home/u/.local/share/app", true},
        ScopeCase{"home/u/.local/share/app/_zemo_storage_", true},
        ScopeCase{"home/u/.local/share/app/_zemo_storage_/secrets.txt", true},
        ScopeCase{"home/u/.config/app", true}, ScopeCase{"home/u/.config/app/settings.json", true},
        // The --data-dir folder.
        ScopeCase{"data/zemo", true}, ScopeCase{"data/zemo/_zemo_storage_/secrets.txt", true},
        // The user's own files, visible or hidden.
        ScopeCase{"home/u/Documents/taxes.pdf", false}, ScopeCase{"home/u", false},
        ScopeCase{"home/u/.ssh/id_ed25519", false}, ScopeCase{"home/u/.config/other/token", false},
        ScopeCase{"", false},
        // Parents and siblings that share a name's beginning.
        ScopeCase{"home/u/.local/share", false}, ScopeCase{"home/u/.local/share/app-other/x", false},
        ScopeCase{"home/u/.local/share/application", false}, ScopeCase{"data", false},
        ScopeCase{"data/zemo-old/secrets.txt", false}, ScopeCase{"data/zemox", false},
        // Hidden entries inside the admitted folders stay refused.
        ScopeCase{"data/zemo/.git/config", false},
        ScopeCase{"home/u/.local/share/app/.secrets.txt.tmp", false}));

TEST(FileAccessScope, AdmitsNoDataFolderWhenTheCommandLineNamesNone) {
  ScopeRoot root;
  FileAccessScope scope(shippedEntries(), ScopeFolders{root / "share/app", root / "config/app", {}});
  EXPECT_TRUE(scope.allows(root / "share/app/_zemo_storage_/secrets.txt"));
  // An unknown folder must not turn "$DATADIR/**" into "/**".
  EXPECT_FALSE(scope.allows(root / "data/zemo/secrets.txt"));
  EXPECT_FALSE(scope.allows("/etc/hostname"));
  EXPECT_FALSE(scope.allows("/"));
}

TEST(FileAccessScope, AdmitsNothingForFoldersThatCannotBeFound) {
  FileAccessScope scope(shippedEntries(), ScopeFolders{});
  EXPECT_FALSE(scope.allows("/etc/hostname"));
  EXPECT_FALSE(scope.allows("/tmp/x"));
  EXPECT_FALSE(scope.allows("/"));
}

TEST(FileAccessScope, AdmitsExactlyThePickedFiles) {
  ScopeRoot root;
  FileAccessScope scope(shippedEntries(), ScopeFolders{root / "share/app", root / "config/app", {}});
  EXPECT_FALSE(scope.allows(root / "home/u/.exports/backup.zemo.txt"));
  scope.admit(root / "home/u/.exports/backup.zemo.txt");
  EXPECT_TRUE(scope.allows(root / "home/u/.exports/backup.zemo.txt"));
  EXPECT_FALSE(scope.allows(root / "home/u/.exports/other.txt"));
  EXPECT_FALSE(scope.allows(root / "home/u/.exports"));
}

TEST(FileAccessScope, EscapesGlobCharactersInTheFolder) {
  ScopeFolders folders{"/home/[u]/.local/share/app", "/c", "/data/*"};
  FileAccessScope scope(ScopeEntries{{"$APPDATA/**", "$DATADIR/**"}, {}}, folders);
  EXPECT_TRUE(scope.allows("/home/[u]/.local/share/app/x"));
  EXPECT_FALSE(scope.allows("/home/u/.local/share/app/x"));
  EXPECT_TRUE(scope.allows("/data/*/x"));
  EXPECT_FALSE(scope.allows("/data/other/x"));
}

TEST(FileAccessScope, TakesAVariableOnlyAsAWholeComponent) {
  FileAccessScope scope(ScopeEntries{{"$APPDATAX/**"}, {}}, ScopeFolders{"/share/app", "/c", {}});
  EXPECT_FALSE(scope.allows("/share/app/x"));
  EXPECT_FALSE(scope.allows("/share/appX/x"));
}

TEST(FileAccessScope, AdmitsOwnFoldersReachedThroughALink) {
  ScopeRoot root;
  fs::create_directories(root / "var/home/u/.local/share/app");
  fs::create_directory_symlink(root / "var/home", root / "home");

  // The folder as the environment names it; the page's paths arrive canonical.
  FileAccessScope scope(shippedEntries(),
                        ScopeFolders{root / "home/u/.local/share/app", root / "home/u/.config/app", {}});
  EXPECT_TRUE(scope.allows(root / "var/home/u/.local/share/app/_zemo_storage_/secrets.txt"));
  EXPECT_FALSE(scope.allows(root / "var/home/u/.local/share/other/x"));
}

// A relative --data-dir is taken from the working folder, as the page's paths are.
TEST(FileAccessScope, ResolvesARelativeDataFolderFromTheWorkingFolder) {
  ScopeRoot root;
  const fs::path before = fs::current_path();
  fs::current_path(root.path());
  FileAccessScope scope(shippedEntries(), ScopeFolders{"/share/app", "/config/app", "data"});
  fs::current_path(before);
  EXPECT_TRUE(scope.allows(root / "data/_zemo_storage_/secrets.txt"));
  EXPECT_FALSE(scope.allows(root / "other/secrets.txt"));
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
  const ScopeFolders folders = scopeFoldersFor(environment, "com.zemohq.quorix.linux", "/srv/zemo");
  EXPECT_EQ(folders.appData.string(),
            resolveDirectory(DirectoryKind::AppData, environment, "com.zemohq.quorix.linux").value());
  EXPECT_EQ(folders.appConfig.string(), "/home/u/.config/com.zemohq.quorix.linux");
  EXPECT_EQ(folders.dataDir.string(), "/srv/zemo");
}

// The page names its files through paths.join of the data folder it is given, anchored to the working folder
// ("../data" from root/sub is root/data), and the folder lock takes the same folder: the scope must admit that
// one and not the folder the text would name with its ".." folded away.
TEST(FileAccessScope, AdmitsTheDataFolderAsThePageJoinsIt) {
  ScopeRoot root;
  fs::create_directories(root / "sub");
  fs::create_directories(root / "a");
  fs::create_symlink(root / "a", root / "sub/linked");
  struct Case {
    const char* dataDir;
    const char* pageFile;   // what the page's paths name, from the working folder root/sub
    const char* otherFile;  // what a join of the bare text would name, never used by the page
  };
  const Case cases[] = {
      {"../data", "data/_zemo_storage_/encrypt", "sub/data/_zemo_storage_/encrypt"},
      {"linked/../b", "sub/b/_zemo_storage_/encrypt", "b/_zemo_storage_/encrypt"},
      {"./data/", "sub/data/_zemo_storage_/encrypt", "data/_zemo_storage_/encrypt"},
  };
  const AccountOnlyEnvironment environment;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataDir);
    const std::string folder = anchoredFolder(c.dataDir, root.path() / "sub");
    FileAccessScope scope(shippedEntries(), scopeFoldersFor(environment, "com.zemohq.quorix.linux", folder));
    EXPECT_TRUE(scope.allows(root / c.pageFile));
    EXPECT_FALSE(scope.allows(root / c.otherFile));
  }
}

}  // namespace
}  // namespace zemo
