/*
 * Checks which entries of a storage folder the clean-up of cut-short writes removes. A table lists
 * names and kinds of entries with the expected result; one test creates them all in a temporary
 * folder, runs the clean-up once and compares what is left. The other tests cover the naming
 * functions, a missing folder, a storage folder that is a link, and a file that cannot be removed.
 * They work on the real file system.
 */
#include "commands/stale_temporaries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands_test_support.hpp"
#include "core/temporary_name.hpp"

namespace zemo {
namespace {

using testing::TempFolder;

// Name and kind both decide: a link, a folder or a FIFO stays even when its name fits the pattern.
enum class Kind { File, Link, Folder, Fifo };

// `removed` is the expected outcome. The main test also adds these up to check the reported count,
// so a new row needs no other change.
struct Entry {
  std::string name;
  Kind kind;
  bool removed;
};

// What cut-short writes leave and what merely looks like it, side by side in one storage folder.
const std::vector<Entry> kEntries = {
    {".secrets.txt.0123456789ab.tmp", Kind::File, true},
    {".sync_config.txt.ffffffffffff.tmp", Kind::File, true},
    {".a.000000000000.tmp", Kind::File, true},
    {".name.with.dots.txt.9a8b7c6d5e4f.tmp", Kind::File, true},
    {"secrets.txt", Kind::File, false},                     // the live file
    {".secrets.txt", Kind::File, false},                    // hidden, but no temporary
    {"secrets.txt.0123456789ab.tmp", Kind::File, false},    // no leading dot
    {".secrets.txt.0123456789AB.tmp", Kind::File, false},   // upper-case digits
    {".secrets.txt.0123456789a.tmp", Kind::File, false},    // 11 digits
    {".secrets.txt.0123456789abc.tmp", Kind::File, false},  // 13 digits
    {".secrets.txt.0123456789ag.tmp", Kind::File, false},   // not hexadecimal
    {".secrets.txt-0123456789ab.tmp", Kind::File, false},   // no dot before the digits
    {".secrets.txt.0123456789ab.tmp~", Kind::File, false},  // an editor's copy
    {".secrets.txt.0123456789ab.TMP", Kind::File, false},
    {"..0123456789ab.tmp", Kind::File, false},  // no target name
    {".0123456789ab.tmp", Kind::File, false},
    {".notes.txt.abcdefabcdef.swp", Kind::File, false},  // another program's pattern
    {".user_config.txt.0123456789ab.tmp", Kind::Link, false},
    {".encrypt.txt.0123456789ab.tmp", Kind::Folder, false},
    {".pipe.txt.0123456789ab.tmp", Kind::Fifo, false},
};

// Creates one entry in the folder. It must return void, because ASSERT_EQ leaves the function with
// a plain return; a failure there ends only this call, not the test that made it.
void make(const std::filesystem::path& folder, const Entry& entry, const std::filesystem::path& linkTarget) {
  const auto path = folder / entry.name;
  switch (entry.kind) {
    case Kind::File:
      testing::writeFile(path, "content of " + entry.name);
      break;
    case Kind::Link:
      std::filesystem::create_symlink(linkTarget, path);
      break;
    case Kind::Folder:
      std::filesystem::create_directory(path);
      // The content lets the test see that the folder was neither emptied nor replaced.
      testing::writeFile(path / "inside.txt", "kept");
      break;
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
  }
}

TEST(StaleTemporaries, OnlyRegularFilesOfTheWritersPatternGo) {
  TempFolder root;
  const auto storage = root.path() / "_zemo_storage_";
  std::filesystem::create_directory(storage);
  // A link named like a temporary points at a file elsewhere: neither goes.
  const auto outside = root.path() / ".outside.txt.0123456789ab.tmp";
  // This file lies beside the storage folder and fits the pattern itself. If the clean-up followed
  // the link or looked outside its folder, it would be lost.
  testing::writeFile(outside, "outside");
  for (const Entry& entry : kEntries) {
    make(storage, entry, outside);
  }

  const auto cleanup = removeStaleTemporaries(storage);
  ASSERT_TRUE(cleanup.ok()) << cleanup.error();
  std::size_t expected = 0;
  for (const Entry& entry : kEntries) {
    // symlink_status looks at the link itself. A check that followed it would report the link as
    // gone if only its target had been removed.
    const bool present =
        std::filesystem::symlink_status(storage / entry.name).type() != std::filesystem::file_type::not_found;
    EXPECT_EQ(present, !entry.removed) << entry.name;
    expected += entry.removed ? 1 : 0;
  }
  EXPECT_EQ(cleanup->removed, expected);
  // Entries that do not match are not counted as left; that number is for temporaries whose
  // removal failed.
  EXPECT_EQ(cleanup->left, 0u);
  EXPECT_EQ(testing::readFile(outside), "outside");
  EXPECT_EQ(testing::readFile(storage / ".encrypt.txt.0123456789ab.tmp" / "inside.txt"), "kept");
  EXPECT_EQ(testing::readFile(storage / "secrets.txt"), "content of secrets.txt");
}

// Ties the writer's names to the clean-up's test, so that changing one without the other fails
// here. The name is a dot, the target name, a dot, twelve lower-case hexadecimal digits and
// ".tmp".
TEST(StaleTemporaries, TheWritersOwnNamesAreRecognised) {
  const std::string name = temporaryFileName("secrets.txt", "0123456789ab");
  EXPECT_EQ(name, ".secrets.txt.0123456789ab.tmp");
  EXPECT_TRUE(isTemporaryFileName(name));
  // A target that already starts with a dot does not get a second one.
  EXPECT_EQ(temporaryFileName(".window-state.json", "0123456789ab"), ".window-state.json.0123456789ab.tmp");
  EXPECT_TRUE(isTemporaryFileName(temporaryFileName(".window-state.json", "0123456789ab")));
  // The check expects a bare file name; a path with a folder in front is refused even if its last
  // part fits.
  EXPECT_FALSE(isTemporaryFileName("dir/.secrets.txt.0123456789ab.tmp"));
}

TEST(StaleTemporaries, AMissingFolderIsAFirstRunWithNothingToRemove) {
  TempFolder root;
  const auto cleanup = removeStaleTemporaries(root.path() / "_zemo_storage_");
  // The absence of the folder counts as success, not as a failure to list it.
  ASSERT_TRUE(cleanup.ok()) << cleanup.error();
  EXPECT_EQ(cleanup->removed, 0u);
}

TEST(StaleTemporaries, AStorageFolderThatIsALinkIsNotFollowed) {
  TempFolder root;
  const auto real = root.path() / "real";
  std::filesystem::create_directory(real);
  // The file would be removed if the folder were reached by its real path, so its survival below
  // shows that the link stopped the clean-up.
  testing::writeFile(real / ".secrets.txt.0123456789ab.tmp", "elsewhere");
  std::filesystem::create_directory_symlink(real, root.path() / "_zemo_storage_");
  EXPECT_FALSE(removeStaleTemporaries(root.path() / "_zemo_storage_").ok());
  EXPECT_TRUE(std::filesystem::exists(real / ".secrets.txt.0123456789ab.tmp"));
}

// In a folder the user may list but not change, the temporaries stay and are counted as left, with the
// reason.
TEST(StaleTemporaries, ATemporaryThatCannotBeRemovedIsReported) {
  TempFolder root;
  ::chmod(root.path().c_str(), 0755);  // reachable for the user nobody
  const auto storage = root.path() / "_zemo_storage_";
  std::filesystem::create_directory(storage);
  // Written while the folder still allows it. With mode 0555 the folder can be listed, but its
  // entries cannot be removed, because removing needs write permission on the folder and not on
  // the file.
  testing::writeFile(storage / ".secrets.txt.0123456789ab.tmp", "stuck");
  ::chmod(storage.c_str(), 0555);
  // The checks are folded into one bool, because under root this runs through asNobody, which
  // hands back only an optional result.
  auto reportsIt = [&storage] {
    const auto cleanup = removeStaleTemporaries(storage);
    return cleanup.ok() && cleanup->removed == 0 && cleanup->left == 1 &&
           cleanup->firstError == "Permission denied";
  };
  // Root may remove anything: the check runs as the user nobody then.
  const auto reported = ::geteuid() == 0 ? testing::asNobody(reportsIt) : std::optional<bool>(reportsIt());
  ::chmod(storage.c_str(), 0755);
  // Empty when the switch of user failed. The folder is writable again by now, so skipping does
  // not leave it locked.
  if (!reported) {
    GTEST_SKIP() << "cannot switch to the user nobody";
  }
  EXPECT_TRUE(*reported);
  EXPECT_TRUE(std::filesystem::exists(storage / ".secrets.txt.0123456789ab.tmp"));
}

}  // namespace
}  // namespace zemo
