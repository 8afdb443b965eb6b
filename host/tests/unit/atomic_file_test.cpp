/*
 * Exercises atomic file replacement and the sync helpers against real temporary folders. The tests
 * read the result back from disk: content, permission bits, and the folder listing, which shows
 * whether a temporary file was left behind. Failure checks use the reported step, errno value and
 * path. Changes to the umask and current folder affect the whole process, so they are undone
 * before an assertion can leave the test.
 */
#include "core/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "commands_test_support.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// The span borrows the string's storage. A literal passed inside a call stays valid until that
// full expression ends.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Directory iteration has no fixed order, so the names are sorted before comparison.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ReplacesTheContentWithTheExactModeAndLeavesNothingBeside) {
  TempFolder folder;
  writeFile(folder.path() / "state.json", std::string(4000, 'x'));
  // With mask 077, a mode applied only at file creation would turn 0644 into 0600.
  const mode_t mask = ::umask(077);
  const auto failure =
      replaceFileAtomically(folder.path() / "state.json", bytesOf("{}"), AtomicWriteOptions{0600, 0644, {}});
  ::umask(mask);
  ASSERT_FALSE(failure) << std::strerror(failure->error);
  EXPECT_EQ(readFile(folder.path() / "state.json"), "{}");
  EXPECT_EQ(modeOf(folder.path() / "state.json"), 0644u);
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicFile, EmptyContentAndANewFileInTheCurrentFolder) {
  TempFolder folder;
  const fs::path previous = fs::current_path();
  // The bare name "fresh" has no parent part, so its temporary file must land in the current
  // folder.
  fs::current_path(folder.path());
  const auto failure = replaceFileAtomically("fresh", bytesOf(""), AtomicWriteOptions{});
  fs::current_path(previous);
  ASSERT_FALSE(failure) << std::strerror(failure->error);
  EXPECT_EQ(readFile(folder.path() / "fresh"), "");
  EXPECT_EQ(modeOf(folder.path() / "fresh") & 0077, 0u);
}

TEST(AtomicFile, SaysWhichStepFailedAndRemovesItsTemporaryFile) {
  TempFolder folder;
  {
    const auto failure =
        replaceFileAtomically(folder.path() / "missing" / "file", bytesOf("x"), AtomicWriteOptions{});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, AtomicWriteStep::CreateTemporary);
    EXPECT_EQ(failure->error, ENOENT);
  }
  {
    // A non-empty folder where the file should be: only the final rename can find out.
    fs::create_directories(folder.path() / "taken" / "inside");
    const auto failure = replaceFileAtomically(folder.path() / "taken", bytesOf("x"), AtomicWriteOptions{});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, AtomicWriteStep::Replace);
    // Linux refuses to rename a regular file over a folder with EISDIR.
    EXPECT_EQ(failure->error, EISDIR);
    EXPECT_EQ(failure->path.parent_path(), folder.path());
    EXPECT_FALSE(fs::exists(failure->path));
  }
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"taken"});
}

TEST(AtomicFile, SyncsFilesAndFoldersButFollowsNoFinalLink) {
  TempFolder folder;
  writeFile(folder.path() / "file", "x");
  fs::create_symlink(folder.path() / "file", folder.path() / "link");
  EXPECT_EQ(syncFile(folder.path() / "file"), 0);
  EXPECT_EQ(syncFolder(folder.path()), 0);
  // The link's target exists, so ELOOP shows that the link itself was refused.
  EXPECT_EQ(syncFile(folder.path() / "link"), ELOOP);
  EXPECT_EQ(syncFolder(folder.path() / "file"), ENOTDIR);
  EXPECT_EQ(syncFile(folder.path() / "gone"), ENOENT);
}

}  // namespace
}  // namespace zemo
