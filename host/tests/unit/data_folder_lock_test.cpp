/*
 * Exercises FolderLock on real files in a temporary folder. An acquire has three outcomes: an
 * error, an empty result when the lock is held elsewhere, or a lock. The two helpers tell these
 * apart, and the tests follow a lock through contention, moves, release, foreign files and a child
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "commands_test_support.hpp"
#include "platform/posix/folder_lock.hpp"
#include "platform/posix/process.hpp"

namespace zemo {
namespace {

using testing::TempFolder;

// The first dereference opens the result and the second the optional inside it. The lock is moved
// out, so the emptied local can die here without releasing anything.
FolderLock take(const std::filesystem::path& file) {
  auto lock = FolderLock::acquire(file);
  EXPECT_TRUE(lock.ok()) << lock.error();
  EXPECT_TRUE(lock.ok() && lock->has_value()) << "the lock of " << file << " is held elsewhere";
  return std::move(**lock);
}

// The probe runs in the holder's own process, so the lock must conflict even there, which classic
// fcntl record locks do not. When the file is free, the probe briefly takes the lock itself and
// drops it on return.
bool heldElsewhere(const std::filesystem::path& file) {
  auto lock = FolderLock::acquire(file);
  EXPECT_TRUE(lock.ok()) << lock.error();
  return lock.ok() && !lock->has_value();
}

TEST(FolderLock, ASecondLockOnTheSameFileIsRefusedUntilTheFirstGoes) {
  TempFolder folder;
  const auto file = folder.path() / ".zemo.lock";
  FolderLock first = take(file);
  EXPECT_TRUE(heldElsewhere(file));
  EXPECT_TRUE(heldElsewhere(file)) << "a refused attempt leaves the holder's lock in place";

  first.release();
  EXPECT_FALSE(first.held());
  EXPECT_FALSE(std::filesystem::exists(file)) << "the holder removes its lock file as it lets go";
  FolderLock again = take(file);
  EXPECT_TRUE(again.held());
  EXPECT_TRUE(heldElsewhere(file));
}

TEST(FolderLock, LocksOfDifferentFoldersAreIndependent) {
  TempFolder one;
  TempFolder other;
  FolderLock first = take(one.path() / ".zemo.lock");
  FolderLock second = take(other.path() / ".zemo.lock");
  EXPECT_TRUE(first.held() && second.held());
}

TEST(FolderLock, AMovedLockIsStillHeldAndReleasedOnce) {
  TempFolder folder;
  const auto file = folder.path() / ".zemo.lock";
  // The optional lets the test end the lock's life at a chosen moment through reset(), which shows
  // that destruction releases as release() does.
  std::optional<FolderLock> holder;
  {
    FolderLock lock = take(file);
    holder.emplace(std::move(lock));
  }  // the moved-from lock lets nothing go
  EXPECT_TRUE(heldElsewhere(file));
  holder.reset();
  EXPECT_FALSE(heldElsewhere(file));
}

// A lock file left by a killed instance (no one holds it) is simply taken over.
TEST(FolderLock, ALeftoverLockFileIsTakenOver) {
  TempFolder folder;
  const auto file = folder.path() / ".zemo.lock";
  testing::writeFile(file, "");
  FolderLock lock = take(file);
  EXPECT_TRUE(lock.held());
  EXPECT_TRUE(heldElsewhere(file));
}

TEST(FolderLock, ReleaseLeavesAFileThatIsNoLongerItsOwn) {
  TempFolder folder;
  const auto file = folder.path() / ".zemo.lock";
  FolderLock lock = take(file);
  // After these two steps the path names a different file from the one that was locked, so
  // release() cannot delete by name alone.
  std::filesystem::remove(file);
  testing::writeFile(file, "someone else's");
  lock.release();
  EXPECT_EQ(testing::readFile(file), "someone else's");
}

TEST(FolderLock, ALinkOrAFolderInPlaceOfTheLockFileIsRefused) {
  TempFolder folder;
  const auto target = folder.path() / "elsewhere";
  testing::writeFile(target, "kept");
  std::filesystem::create_symlink(target, folder.path() / "link.lock");
  EXPECT_FALSE(FolderLock::acquire(folder.path() / "link.lock").ok());
  std::filesystem::create_directory(folder.path() / "folder.lock");
  EXPECT_FALSE(FolderLock::acquire(folder.path() / "folder.lock").ok());
  // Opening a FIFO from one end can block until the other end is opened, so this case also shows
  // that acquire returns an error instead of waiting.
  ASSERT_EQ(::mkfifo((folder.path() / "fifo.lock").c_str(), 0600), 0);
  const auto fifo = FolderLock::acquire(folder.path() / "fifo.lock");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error(), "the lock file is not a regular file");
  EXPECT_EQ(testing::readFile(target), "kept");
}

TEST(FolderLock, AMissingFolderFailsWithTheSystemsText) {
  TempFolder folder;
  // Acquire does not create parent folders, so the data folder has to exist before its lock is
  // taken.
  const auto lock = FolderLock::acquire(folder.path() / "absent" / ".zemo.lock");
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error(), "No such file or directory");
}

// A process started while the lock is held (a web process, the restarted instance) does not inherit it:
// once the holder lets go, the lock is free though that process still runs.
TEST(FolderLock, AStartedProcessDoesNotKeepTheLock) {
  TempFolder folder;
  const auto file = folder.path() / ".zemo.lock";
  FolderLock lock = take(file);
  // The sleep is meant to outlast the probe below. Had the child already ended, its descriptors
  // would be closed and the check would prove nothing about inheritance.
  ASSERT_TRUE(startProcess("/bin/sleep", {"3"}).ok());
  lock.release();
  EXPECT_FALSE(heldElsewhere(file)) << "the child holds the lock";
}

}  // namespace
}  // namespace zemo
