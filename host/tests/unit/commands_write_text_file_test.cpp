/*
 * Tests the whole-file write, which works in two steps: prepareWriteTextFile checks the call and
 * takes a turn on the path, and run() does the writing when that turn comes. Most tests go through
 * the fixture's write(), which does both at once; the tests of ordering call the steps apart. They
 * check the error texts, file modes, links and special files, and that a refused write leaves the
 * target and its folder as they were.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "commands/write_text_file.hpp"
#include "commands_test_support.hpp"

namespace zemo {
namespace {

using testing::FakeFileScope;
using testing::modeOf;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Builds a call with the text as a raw body. The options are passed on as plain text, so a test
// can also send something that is not JSON.
CommandInvocation rawWrite(const std::string& path, const std::string& text,
                           std::optional<std::string> options = {}) {
  CommandInvocation call;
  call.command = "files.writeTextFile";
  call.bodyIsRaw = true;
  call.rawBody = std::vector<std::uint8_t>(text.begin(), text.end());
  call.headers["path"] = path;
  if (options) {
    call.headers["options"] = *options;
  }
  return call;
}

class WriteTextFile : public ::testing::Test {
 protected:
  // Folds a refusal from the preparation into the outcome, so a test sees one kind of result
  // whichever step failed.
  CommandOutcome write(const CommandInvocation& call) {
    auto prepared = prepareWriteTextFile(call, scope, queue);
    if (!prepared.ok()) {
      return fail(prepared.error());
    }
    return prepared->run();
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      // Matches .tmp anywhere in the name, not just at its end, and looks only directly in the
      // folder.
      if (entry.path().filename().string().find(".tmp") != std::string::npos) {
        names.push_back(entry.path().string());
      }
    }
    return names;
  }

  TempFolder folder;
  FakeFileScope scope;
  PathWriteQueue queue;
};

TEST_F(WriteTextFile, ReplacesALongerFileWithOnlyTheNewText) {
  // The old file has 5000 bytes and the new text 7, so writing over the start without cutting the
  // rest would show.
  writeFile(folder.path() / "secrets.txt", std::string(5000, 'x'));
  const auto result = write(rawWrite(folder / "secrets.txt", "{\"v\":1}", R"({"append":false})"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->json().is_null());
  EXPECT_EQ(readFile(folder.path() / "secrets.txt"), "{\"v\":1}");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WriteTextFile, OptionsThatAreNotJsonMeanTheDefaults) {
  writeFile(folder.path() / "export.txt", "old and longer");
  // The text "undefined" is no JSON, yet the write goes through and replaces the file, as it does
  // with no options header at all.
  ASSERT_TRUE(write(rawWrite(folder / "export.txt", "new", "undefined")).ok());
  EXPECT_EQ(readFile(folder.path() / "export.txt"), "new");
  ASSERT_TRUE(write(rawWrite(folder / "fresh.txt", "made")).ok());
  EXPECT_EQ(readFile(folder.path() / "fresh.txt"), "made");
}

TEST_F(WriteTextFile, AppendsAndTakesPercentEncodedPathsAndNumberArrays) {
  writeFile(folder.path() / "a b.txt", "one");
  // The %20 is decoded to a space, so this call and the next one, which has a plain space, reach
  // the same file.
  ASSERT_TRUE(write(rawWrite(folder / "a%20b.txt", "+two", R"({"append":true})")).ok());
  auto call = rawWrite(folder / "a b.txt", "", R"({"append":true})");
  call.bodyIsRaw = false;
  // As a number array each item is one byte: 43 is "+" and 51 is "3", which adds "+3" to
  // "one+two".
  call.args = nlohmann::json::array({43, 51});
  ASSERT_TRUE(write(call).ok());
  EXPECT_EQ(readFile(folder.path() / "a b.txt"), "one+two+3");
}

TEST_F(WriteTextFile, WritesThroughALinkWithoutReplacingIt) {
  writeFile(folder.path() / "target.txt", "old");
  std::filesystem::create_symlink(folder.path() / "target.txt", folder.path() / "link.txt");
  ASSERT_TRUE(write(rawWrite(folder / "link.txt", "new")).ok());
  // Renaming a new file over the link itself would have left a regular file here and the old text
  // in the target.
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "link.txt"));
  EXPECT_EQ(readFile(folder.path() / "target.txt"), "new");
}

// The scope saw the link's own path; following a dangling link would create a file it never checked.
TEST_F(WriteTextFile, AppendsNeverFollowADanglingLinkOutOfTheScope) {
  // The hidden folder exists, so a write that followed the link would succeed in creating the file
  // there.
  std::filesystem::create_directory(folder.path() / ".hidden");
  std::filesystem::create_symlink(folder.path() / ".hidden/planted.txt", folder.path() / "link.txt");
  for (const char* options : {R"({"append":true})", R"({"createNew":true})"}) {
    const auto result = write(rawWrite(folder / "link.txt", "x", std::string(options)));
    EXPECT_FALSE(result.ok()) << options;
    // Only the start is compared, as the system's reason may differ between the two options.
    EXPECT_EQ(
        result.error().rfind("failed to open file at path: " + folder / "link.txt" + " with error: ", 0), 0u)
        << result.error();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / ".hidden/planted.txt")) << options;
  }
}

TEST_F(WriteTextFile, NewFilesArePrivateUnlessAModeIsGiven) {
  // A fixed umask makes the modes predictable: a file created with the common 0666 would come out
  // as 0644, so 0600 shows a deliberate choice. The results are kept in variables and asserted
  // after the umask is restored, because a failing ASSERT leaves the test at once.
  const auto old = ::umask(022);
  const bool madeDefault = write(rawWrite(folder / "vault.txt", "v")).ok();
  const bool madeShared = write(rawWrite(folder / "shared.txt", "s", R"({"mode":420})")).ok();
  const bool madeAppended = write(rawWrite(folder / "log.txt", "l", R"({"append":true})")).ok();
  ::umask(old);
  ASSERT_TRUE(madeDefault && madeShared && madeAppended);
  EXPECT_EQ(modeOf(folder.path() / "vault.txt"), 0600);
  // The option gives the mode in decimal: 420 is 0644 in octal.
  EXPECT_EQ(modeOf(folder.path() / "shared.txt"), 0644);
  EXPECT_EQ(modeOf(folder.path() / "log.txt"), 0600);
}

TEST_F(WriteTextFile, ARewriteKeepsTheFileItsMode) {
  writeFile(folder.path() / "kept.txt", "old");
  std::filesystem::permissions(folder.path() / "kept.txt", static_cast<std::filesystem::perms>(0640));
  // 511 is 0777 in octal. The mode option applies to a file being created; an existing one keeps
  // its 0640.
  ASSERT_TRUE(write(rawWrite(folder / "kept.txt", "new", R"({"mode":511})")).ok());
  EXPECT_EQ(modeOf(folder.path() / "kept.txt"), 0640);
}

TEST_F(WriteTextFile, FailuresCarryTheirTextsAndChangeNothing) {
  writeFile(folder.path() / "there.txt", "keep");
  std::filesystem::create_directory(folder.path() / "dir");
  std::filesystem::create_directories(folder.path() / ".hidden");
  const std::string there = folder / "there.txt";
  auto objectBody = rawWrite(there, "");
  objectBody.bodyIsRaw = false;
  objectBody.args = {{"text", "x"}};
  auto outOfRange = objectBody;
  // 104 fits in a byte and 256 does not; one bad item is enough to refuse the whole body.
  outOfRange.args = nlohmann::json::array({104, 256});
  auto textItems = objectBody;
  textItems.args = nlohmann::json::array({"h"});
  auto noPath = rawWrite(there, "x");
  noPath.headers.erase("path");

  struct Case {
    CommandInvocation call;
    std::string text;
  };
  // The first four calls fail on their form. The others have a sound body and fail on the path,
  // the options or the state of the disk: createNew needs the file to be absent, create false
  // needs it to be there.
  const std::vector<Case> cases = {
      {objectBody, "unexpected invoke body"},
      {outOfRange, "unexpected invoke body"},
      {textItems, "unexpected invoke body"},
      {noPath, "missing file path"},
      {rawWrite(folder / "bad%ff.txt", "x"), "path is not a valid UTF-8"},
      {rawWrite(folder / "x/../there.txt", "x"),
       "cannot traverse directory, rewrite the path without the use of `../`"},
      {rawWrite(folder / ".hidden/v.txt", "x"), "forbidden path: " + folder / ".hidden/v.txt"},
      {rawWrite(there, "x", R"({"append":"yes"})"),
       "invalid args `append` for command `files.writeTextFile`: invalid type: string, expected a boolean"},
      {rawWrite(there, "x", R"({"createNew":true})"),
       "failed to open file at path: " + there + " with error: File exists"},
      {rawWrite(folder / "absent.txt", "x", R"({"create":false})"),
       "failed to open file at path: " + folder / "absent.txt" + " with error: No such file or directory"},
      {rawWrite(folder / "no/such/dir.txt", "x"),
       "failed to open file at path: " + folder / "no/such/dir.txt" +
           " with error: No such file or directory"},
      {rawWrite(folder / "dir", "x"),
       "failed to open file at path: " + folder / "dir" + " with error: Is a directory"},
  };
  for (const auto& c : cases) {
    const auto result = write(c.call);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), c.text);
  }
  // A refused write must leave no trace: the old text stays, and no new file or temporary appears.
  EXPECT_EQ(readFile(folder.path() / "there.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "absent.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() / ".hidden"));
  EXPECT_TRUE(leftovers().empty());
}

// A file the user may not write is not replaced behind its back through the folder, which they may write.
// Root writes any file, so as root (CI) the check runs in a child that has become a normal user.
TEST_F(WriteTextFile, ARefusedRewriteLeavesAReadOnlyFileAlone) {
  writeFile(folder.path() / "locked.txt", "keep");
  std::filesystem::permissions(folder.path() / "locked.txt", static_cast<std::filesystem::perms>(0444));
  // The temporary folder is private to its owner when made. Opening it to all lets another account
  // enter it and replace files in it, so the refusal must come from the file's own mode.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const std::string expected =
      "failed to open file at path: " + folder / "locked.txt" + " with error: Permission denied";
  // Gives its verdict as a bool instead of asserting, because the child can pass back nothing but
  // an exit status.
  auto refusedAndKept = [&] {
    const auto result = write(rawWrite(folder / "locked.txt", "new"));
    return !result.ok() && result.error() == expected && readFile(folder.path() / "locked.txt") == "keep";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(refusedAndKept());
    return;
  }
  const auto answer = testing::asNobody(refusedAndKept);
  // If the account cannot be switched, the test fails rather than passing without having checked
  // anything.
  ASSERT_TRUE(answer.has_value()) << "could not run the check as the nobody account";
  EXPECT_TRUE(*answer) << "the read-only file was rewritten, or the refusal did not read: " << expected;
  EXPECT_EQ(readFile(folder.path() / "locked.txt"), "keep");
}

// A pipe or device in place of the target is refused at once, whatever the options, and stays what it was.
TEST_F(WriteTextFile, RefusesAnythingButARegularFileOrNothing) {
  // The pipe has the name of an ordinary target, so nothing but its file type can give it away.
  const auto fifo = folder.path() / "vault.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::signal(SIGPIPE, SIG_IGN);  // a write into a pipe whose reader went must fail here, not end the tests
  for (const char* options : {R"({"append":false})", R"({"append":true})", "undefined"}) {
    // Opening a pipe for writing normally blocks until someone reads, so the write runs on another
    // thread and is given three seconds.
    auto pending =
        std::async(std::launch::async, [&] { return write(rawWrite(fifo.string(), "x", options)); });
    if (pending.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      // Let the blocked write go (a reader takes what it writes), so the test fails instead of hanging.
      const testing::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
      ADD_FAILURE() << options << ": the write waited for a reader";
      // The future of std::async waits in its destructor too, so the write must be let go before
      // the loop moves on.
      pending.wait();
      continue;
    }
    const auto result = pending.get();
    ASSERT_FALSE(result.ok()) << options;
    EXPECT_EQ(result.error(),
              "failed to open file at path: " + fifo.string() + " with error: not a regular file");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << options;
  }
  // A device is refused as well; its path has no part with a leading dot, so the fake scope lets
  // it through and the refusal comes from the write.
  EXPECT_FALSE(write(rawWrite("/dev/null", "x")).ok());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WriteTextFile, APathPickedInTheSaveDialogIsWritableEvenWhenHidden) {
  std::filesystem::create_directories(folder.path() / ".exports");
  // Admits the file directly, as a pick would. Without this the leading dot of .exports would make
  // the scope refuse the path.
  scope.admit(folder.path() / ".exports" / "backup.txt");
  ASSERT_TRUE(write(rawWrite(folder / ".exports/backup.txt", "backup")).ok());
  EXPECT_EQ(readFile(folder.path() / ".exports" / "backup.txt"), "backup");
}

// A reader racing a large rewrite sees the whole old file or the whole new one, never a part.
TEST_F(WriteTextFile, AReaderNeverSeesAPartialFile) {
  const auto path = folder.path() / "secrets.txt";
  // The files are 1 MiB and 24 MiB, large enough for a read to overlap with a write, and each is
  // filled with one letter, so a mixture or a short file equals neither.
  const std::string before(1 << 20, 'a');
  const std::string after(24 << 20, 'b');
  writeFile(path, before);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // Reads without a pause until told to stop, and counts a read as torn when it matches neither
    // text in full.
    while (!done) {
      const auto seen = readFile(path);
      ++reads;
      if (seen != before && seen != after) {
        ++torn;
      }
    }
  });
  for (int round = 0; round < 3; ++round) {
    // The rounds write the large text, the small one and the large one again, so the file both
    // grows and shrinks under the reader.
    ASSERT_TRUE(write(rawWrite(path.string(), round % 2 == 0 ? after : before)).ok());
  }
  ASSERT_TRUE(write(rawWrite(path.string(), after)).ok());
  done = true;
  reader.join();
  // Without a single read, a torn count of zero would mean nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(readFile(path), after);
}

TEST_F(WriteTextFile, WritesToOnePathFinishInArrivalOrder) {
  const auto path = folder / "order.txt";
  // The order of these two calls is the arrival order; the runs below are started the other way
  // round.
  auto first = prepareWriteTextFile(rawWrite(path, "first"), scope, queue);
  auto second = prepareWriteTextFile(rawWrite(path, "second"), scope, queue);
  ASSERT_FALSE(!first.ok() || !second.ok());

  std::atomic<bool> secondDone{false};
  std::thread late([&] {
    (void)second->run();
    secondDone = true;
  });
  // A later write that did not wait for its turn would have time to finish here.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(secondDone.load()) << "the later write ran before the earlier one";
  // Nothing has been written yet, as the first write has not run and the second is waiting for it.
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(first->run().ok());
  late.join();
  EXPECT_EQ(readFile(path), "second");
}

TEST_F(WriteTextFile, AnAbandonedTurnDoesNotHoldUpLaterWrites) {
  const auto path = folder / "order.txt";
  {
    auto dropped = prepareWriteTextFile(rawWrite(path, "never"), scope, queue);
    ASSERT_TRUE(dropped.ok());
    // Prepared while the first write still holds the earlier turn, so it has to wait until that
    // turn is given up.
    auto later = prepareWriteTextFile(rawWrite(path, "later"), scope, queue);
    // Assigning a failure destroys the prepared write inside, and its turn goes with it. If the
    // turn stayed, the run on the next line would wait forever, as nobody is left to take it.
    dropped = fail("dropped");
    ASSERT_TRUE(later->run().ok());
  }
  EXPECT_EQ(readFile(path), "later");
}

}  // namespace
}  // namespace zemo
