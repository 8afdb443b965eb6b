/*
 * Tests PartedWrites, which takes a file in numbered parts and puts it in place at a commit. A
 * begin hands out an id; a part call checks the part on arrival and returns a job that writes its
 * bytes; a commit call returns another job that finishes the write. Keeping arrival apart from
 * running lets the tests reorder, delay or drop jobs as a pool of workers might. Until a commit
 * succeeds, the bytes sit in a .tmp file beside the target, so the tests check both the target's
 * content and the leftovers.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "commands/write_in_parts.hpp"
#include "commands/write_text_file.hpp"
#include "commands_test_support.hpp"
#include "core/worker_pool.hpp"

namespace zemo {
namespace {

using testing::FakeFileScope;
using testing::modeOf;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Index and offset are set separately so that a test can make them disagree.
struct Part {
  std::uint64_t index;
  std::uint64_t offset;
  std::string text;
};

// Parts of `text` of `size` bytes each, at their offsets.
std::vector<Part> partsOf(const std::string& text, std::size_t size) {
  std::vector<Part> parts;
  // The last part takes what remains: "new file" in parts of 3 gives "new" at 0, " fi" at 3 and
  // "le" at 6. An empty text gives no parts.
  for (std::size_t at = 0; at < text.size(); at += size) {
    parts.push_back({parts.size(), at, text.substr(at, size)});
  }
  return parts;
}

class WriteInParts : public ::testing::Test {
 protected:
  // The path and the options travel as headers, the options as JSON text; without options the
  // header is left out altogether.
  CommandOutcome begin(const std::string& path, std::optional<std::string> options = {}) {
    CommandInvocation call;
    call.command = "files.writeTextFileBegin";
    call.headers["path"] = path;
    if (options) {
      call.headers["options"] = *options;
    }
    return writes.begin(call, scope);
  }
  // Begins a write that is expected to succeed and returns its id. A failure is recorded and gives
  // 0, so the caller carries on with an id that need not exist.
  std::uint64_t started(const std::string& path) {
    const auto id = begin(path);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id->json().get<std::uint64_t>() : 0;
  }
  // The body holds just the part's raw bytes, so the three numbers go in the headers as decimal
  // text.
  static CommandInvocation partCall(std::uint64_t id, const Part& part) {
    CommandInvocation call;
    call.command = "files.writeTextFilePart";
    call.bodyIsRaw = true;
    call.rawBody = std::vector<std::uint8_t>(part.text.begin(), part.text.end());
    call.headers = {{"write", std::to_string(id)},
                    {"part", std::to_string(part.index)},
                    {"offset", std::to_string(part.offset)}};
    return call;
  }
  // Checks the part on arrival; its job runs later, as on a worker. Empty: refused on arrival.
  std::optional<PartedWrites::Job> send(std::uint64_t id, const Part& part, std::string* refusal = nullptr) {
    // A refusal comes back here, before any job exists; an error while writing comes from the job
    // instead.
    auto job = writes.part(partCall(id, part));
    if (!job) {
      if (refusal != nullptr) {
        *refusal = job.error();
      }
      return std::nullopt;
    }
    return std::move(*job);
  }
  // This call passes the queue, so the commit takes its turn on the path here, when it is called,
  // and not when the returned job runs.
  Result<PartedWrites::Job> commitCall(std::uint64_t id, std::uint64_t size, std::uint64_t parts) {
    CommandInvocation call;
    call.command = "files.writeTextFileCommit";
    call.args = {{"write", id}, {"size", size}, {"parts", parts}};
    return writes.commit(call, queue);
  }
  // Sends every part, runs their jobs last to first, then commits.
  CommandOutcome writeAll(std::uint64_t id, const std::vector<Part>& parts, std::uint64_t size,
                          std::uint64_t count) {
    std::vector<PartedWrites::Job> jobs;
    for (const auto& part : parts) {
      // A refused part is dropped without stopping the rest; its reason is expected to come back
      // from the commit.
      if (auto job = send(id, part)) {
        jobs.push_back(std::move(*job));
      }
    }
    // Running the jobs backwards shows that a part is placed by its offset and not by when it is
    // written.
    std::reverse(jobs.begin(), jobs.end());
    for (auto& job : jobs) {
      (void)job();
    }
    // A commit can be refused outright, with no job to run; that failure then becomes the outcome.
    auto commit = commitCall(id, size, count);
    if (!commit) {
      return commit.failure();
    }
    return (*commit)();
  }
  // Lists the temporaries lying directly in the folder; subfolders are not searched.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().ends_with(".tmp")) {
        names.push_back(entry.path().string());
      }
    }
    return names;
  }

  // Members are destroyed in reverse order, so `writes` goes first, while the queue, the scope and
  // the folder still exist.
  TempFolder folder;
  FakeFileScope scope;
  PathWriteQueue queue;
  PartedWrites writes;
};

TEST_F(WriteInParts, PartsLandAtTheirOffsetsWhateverOrderTheyAreWritten) {
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) {
    // The text mixes characters of two and four bytes with plain ones, so a cut every 7777 bytes
    // may fall inside a character. Parts must therefore be handled as bytes, not as text.
    text += "{\"n\":" + std::to_string(i) + ",\"name\":\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91\"},";
  }
  const auto target = folder / "secrets.txt";
  // The old file is about three times as long as the new text, so a tail left over from it would
  // show in the comparison.
  writeFile(target, std::string(300000, 'o'));
  ::chmod(target.c_str(), 0640);
  const auto parts = partsOf(text, 7777);
  const auto result = writeAll(started(target), parts, text.size(), parts.size());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->json().is_null());
  EXPECT_EQ(readFile(target), text);
  EXPECT_EQ(modeOf(target), 0640U) << "a rewrite keeps the file its mode";
  EXPECT_TRUE(leftovers().empty());

  const auto fresh = folder / "fresh.txt";
  // Eight bytes in parts of three make three parts, the last of two bytes.
  ASSERT_TRUE(writeAll(started(fresh), partsOf("new file", 3), 8, 3).ok());
  EXPECT_EQ(readFile(fresh), "new file");
  EXPECT_EQ(modeOf(fresh), 0600U);
}

// Any fault in the parts fails the commit with its reason; the target keeps its old content.
TEST_F(WriteInParts, AFaultyWriteFailsItsCommitAndChangesNothing) {
  const auto target = folder / "secrets.txt";
  const std::string text = "0123456789abcdefghij";  // parts of 5 bytes: 0, 5, 10, 15
  auto parts = partsOf(text, 5);
  // Both helpers change a copy, so `parts` stays whole for the other cases.
  auto without = [&](std::size_t index) {
    auto fewer = parts;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(index));
    return fewer;
  };
  auto with = [&](const Part& extra) {
    auto more = parts;
    more.push_back(extra);
    return more;
  };
  auto moved = parts;
  // Parts 0 and 1 hold 5 bytes each, so part 2 must start at byte 10; at 11 there would be a gap
  // of one byte.
  moved[2].offset = 11;
  const std::string failed = "failed to write bytes to file at path: " + target + " with error: ";
  struct Case {
    std::vector<Part> parts;
    std::uint64_t size;
    std::uint64_t count;
    std::string error;
  };
  // Without part 2 just 15 of the 20 bytes arrive, yet the missing part is reported and not the
  // size. A repeated part is a fault even when its bytes are the same. With 3 parts announced the
  // valid indexes are 0 to 2, so part 3 is beyond them. The last two cases have all four parts in
  // order and differ only in the announced size.
  const std::vector<Case> cases = {
      {without(2), 20, 4, failed + "part 2 of 4 is missing"},
      {without(3), 20, 4, failed + "part 3 of 4 is missing"},
      {with({1, 5, "56789"}), 20, 4, failed + "part 1 arrived twice"},
      {with({4, 20, "klmno"}), 20, 4, failed + "part 4 is beyond the 4 parts announced"},
      {parts, 20, 3, failed + "part 3 is beyond the 3 parts announced"},
      {moved, 20, 4, failed + "part 2 starts at byte 11, not at byte 10"},
      {parts, 25, 4, failed + "20 bytes arrived, 25 announced"},
      {parts, 19, 4, failed + "20 bytes arrived, 19 announced"},
  };
  for (const auto& c : cases) {
    // The old content is written afresh for each case, so one case cannot hide behind the result
    // of another.
    writeFile(target, "old");
    const auto result = writeAll(started(target), c.parts, c.size, c.count);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(readFile(target), "old") << c.error;
    EXPECT_TRUE(leftovers().empty()) << c.error;
  }
}

TEST_F(WriteInParts, ADuplicatePartIsRefusedOnArrival) {
  const auto id = started(folder / "secrets.txt");
  // The returned job is destroyed without running, so the second part is a duplicate by its
  // arrival, not by any bytes written.
  ASSERT_TRUE(send(id, {0, 0, "ab"}).has_value());
  std::string refusal;
  EXPECT_FALSE(send(id, {0, 0, "ab"}, &refusal).has_value());
  EXPECT_EQ(refusal, "failed to write bytes to file at path: " + folder / "secrets.txt" +
                         " with error: part 0 arrived twice");
}

TEST_F(WriteInParts, AnUnknownOrFinishedWriteIsRefusedClearly) {
  std::string refusal;
  // Nothing has begun in this test, so no write can have the id 41.
  EXPECT_FALSE(send(41, {0, 0, "x"}, &refusal).has_value());
  EXPECT_EQ(refusal, "no write in parts with id 41 is under way");
  EXPECT_EQ(commitCall(41, 1, 1).error(), "no write in parts with id 41 is under way");

  const auto id = started(folder / "a.txt");
  ASSERT_TRUE(writeAll(id, {{0, 0, "x"}}, 1, 1).ok());
  // A successful commit ends the id: a late part and a second commit both get the answer an
  // unknown id gets.
  EXPECT_FALSE(send(id, {1, 1, "late"}, &refusal).has_value());
  EXPECT_EQ(refusal, "no write in parts with id " + std::to_string(id) + " is under way");
  EXPECT_EQ(commitCall(id, 1, 1).error(), refusal);

  // The write with this id is finished, yet the answers below are about the header and the body,
  // so the form of a call is checked before its id is looked up.
  auto noNumber = partCall(id, {0, 0, "x"});
  // Leading digits are not enough; the whole value must be a number.
  noNumber.headers["offset"] = "12a";
  EXPECT_EQ(writes.part(noNumber).error(),
            "invalid args `offset` for command `files.writeTextFilePart`: expected a decimal number");
  auto json = partCall(id, {0, 0, "x"});
  json.bodyIsRaw = false;
  EXPECT_EQ(writes.part(json).error(), "unexpected invoke body");
}

// The same checks and texts as a whole write, before any temporary exists.
TEST_F(WriteInParts, TheBeginChecksThePathAndOptionsAsAWholeWriteDoes) {
  // The folder exists, so the refusal below comes from the scope and not from a missing folder.
  std::filesystem::create_directories(folder.path() / ".hidden");
  struct Case {
    std::string path;
    std::optional<std::string> options;
    std::string error;
  };
  // The %ff decodes to a byte that cannot occur in UTF-8. The texts name the begin command, not
  // the whole write's, and a missing parent folder is reported already here, because the temporary
  // has to be created beside the target.
  const std::vector<Case> cases = {
      {folder / ".hidden/v.txt", {}, "forbidden path: " + folder / ".hidden/v.txt"},
      {folder / "x/../v.txt", {}, "cannot traverse directory, rewrite the path without the use of `../`"},
      {folder / "bad%ff.txt", {}, "path is not a valid UTF-8"},
      {folder / "v.txt", R"({"append":"yes"})",
       "invalid args `append` for command `files.writeTextFileBegin`: invalid type: string, expected a "
       "boolean"},
      {folder / "v.txt", R"({"append":true})",
       "a write in parts replaces the whole file: append and createNew are not supported"},
      {folder / "no/such/v.txt",
       {},
       "failed to open file at path: " + folder / "no/such/v.txt" + " with error: No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto result = begin(c.path, c.options);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  CommandInvocation noPath;
  EXPECT_EQ(writes.begin(noPath, scope).error(), "missing file path");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() / ".hidden"));
  EXPECT_TRUE(leftovers().empty());

  // What depends on the target is decided at the commit, in the write's turn, as for a whole write.
  const auto absent = folder / "absent.txt";
  // The target is missing and may not be created, yet the begin succeeds; the refusal comes from
  // the commit further down.
  const auto id = begin(absent, R"({"create":false})");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(writeAll(id->json().get<std::uint64_t>(), {{0, 0, "x"}}, 1, 1).error(),
            "failed to open file at path: " + absent + " with error: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(absent));
  EXPECT_TRUE(leftovers().empty());
}

// A page that went away mid-write leaves its temporary only until the next write begins after the idle
// time, or until the host ends.
TEST_F(WriteInParts, AnAbandonedWriteLeavesNoTemporary) {
  {
    // With an idle time of zero, a write with nothing in hand counts as abandoned at the very next
    // begin, so the test needs no sleep.
    PartedWrites shortLived(std::chrono::milliseconds(0));
    CommandInvocation call;
    call.headers["path"] = folder / "secrets.txt";
    const auto first = shortLived.begin(call, scope)->json().get<std::uint64_t>();
    {
      // The job is destroyed at the end of this block; while it lived, the write would still have
      // a part in hand and be kept.
      auto job = shortLived.part(partCall(first, {0, 0, "abandoned"}));
      ASSERT_TRUE(job.ok());
      (void)(*job)();
    }
    EXPECT_EQ(leftovers().size(), 1U);
    const auto second = shortLived.begin(call, scope)->json().get<std::uint64_t>();
    // The count stays at one because the first temporary went and the second write's came; had the
    // first stayed, there would be two.
    EXPECT_EQ(leftovers().size(), 1U) << "the abandoned temporary went when the next write began";
    EXPECT_EQ(
        shortLived.commit(CommandInvocation{.args = {{"write", first}, {"size", 9}, {"parts", 1}}}, queue)
            .error(),
        "no write in parts with id " + std::to_string(first) + " is under way");
    // The new write gets a new id, so a late call for the first cannot land in the second.
    EXPECT_NE(second, first);
  }
  EXPECT_TRUE(leftovers().empty()) << "the host's end removes what was never committed";
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "secrets.txt"));
}

// A part still being written when its write goes idle keeps the write: the abandonment only takes writes
// with nothing in hand.
TEST_F(WriteInParts, AWriteWithAPartInHandIsNotAbandoned) {
  PartedWrites shortLived(std::chrono::milliseconds(0));
  CommandInvocation call;
  call.headers["path"] = folder / "secrets.txt";
  const auto id = shortLived.begin(call, scope)->json().get<std::uint64_t>();
  // The part has arrived but its job has not run, which is what keeps the write alive through the
  // next begin.
  auto job = shortLived.part(partCall(id, {0, 0, "kept"}));
  ASSERT_TRUE(job.ok());
  // This begin clears idle writes, and with an idle time of zero the first would go too if the
  // waiting job did not count.
  ASSERT_TRUE(shortLived.begin(call, scope).ok());
  ASSERT_TRUE((*job)().ok());
  auto commit =
      shortLived.commit(CommandInvocation{.args = {{"write", id}, {"size", 4}, {"parts", 1}}}, queue);
  ASSERT_TRUE(commit.ok()) << commit.error();
  const auto committed = (*commit)();
  ASSERT_TRUE(committed.ok()) << committed.error();
  EXPECT_EQ(readFile(folder / "secrets.txt"), "kept");
}

// The commit runs on a worker while other workers may still be writing its parts: it waits for them rather
// than rename a temporary that lacks some of its bytes.
TEST_F(WriteInParts, TheCommitWaitsForThePartsStillBeingWritten) {
  const auto target = folder / "secrets.txt";
  writeFile(target, "old");
  const auto id = started(target);
  auto first = send(id, {0, 0, "new "});
  // The second part starts at byte 4, after the four bytes of "new ", and its job is held back on
  // purpose.
  auto late = send(id, {1, 4, "content"});
  ASSERT_TRUE(first && late);
  ASSERT_TRUE((*first)().ok());
  // The commit is accepted although one job has not run: both parts have arrived, and 4 + 7 bytes
  // make the 11 announced.
  auto commit = commitCall(id, 11, 2);
  ASSERT_TRUE(commit.ok()) << commit.error();
  auto committed = std::async(std::launch::async, std::move(*commit));
  // Only a commit that does not wait can finish here; one that waits always lets this time run out.
  EXPECT_EQ(committed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // While the commit waits, readers still see the old content.
  EXPECT_EQ(readFile(target), "old");
  // Running the late job is what releases the commit; calling get() before it would wait forever.
  ASSERT_TRUE((*late)().ok());
  const auto result = committed.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(readFile(target), "new content");
  EXPECT_TRUE(leftovers().empty());
}

// As the host runs them: each part posted to the worker pool as it arrives, then the commit, which waits on
// one worker for the parts the others still write.
TEST_F(WriteInParts, PartsAndTheCommitOnTheWorkerPool) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) {
    text += std::to_string(i) + " \xC3\xA9 ";
  }
  const auto target = folder / "secrets.txt";
  writeFile(target, "old");
  const auto parts = partsOf(text, 4096);
  const auto id = started(target);
  // What the page would read back the moment the commit answers.
  std::promise<std::pair<CommandOutcome, std::string>> committed;
  // The promise, the future and the target are declared outside the pool's block, so they outlive
  // the workers that use them.
  auto outcome = committed.get_future();
  {
    WorkerPool pool(4);
    for (const auto& part : parts) {
      auto job = send(id, part);
      ASSERT_TRUE(job.has_value());
      // The job moves into the posted closure, which keeps it alive until a worker runs it.
      pool.post([job = std::move(*job)] { ASSERT_TRUE(job().ok()); });
    }
    auto commit = commitCall(id, text.size(), parts.size());
    ASSERT_TRUE(commit.ok()) << commit.error();
    pool.post([&, job = std::move(*commit)] {
      // The file is read on the same worker straight after the answer, so a part written later
      // would be missing from what it reads.
      auto answer = job();
      committed.set_value({std::move(answer), readFile(target)});
    });
  }
  const auto [result, readBack] = outcome.get();
  ASSERT_TRUE(result.ok()) << result.error();
  // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 300000 bytes.
  EXPECT_TRUE(readBack == text) << "the answer came before every part was in the file";
  EXPECT_TRUE(leftovers().empty());
}

// A full disk (here a file-size limit) fails the part and the commit; the old content stays.
TEST_F(WriteInParts, AFailedPartWriteFailsTheCommitAndKeepsTheOldContent) {
  const auto target = folder / "secrets.txt";
  writeFile(target, "old");
  // A file-size limit holds for the whole process, so it is set in a child. The child leaves by
  // _exit, which runs no destructors, so the folder is still there for the parent's checks.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The first part ends at byte 4000 and fits below 4096; the second would run from 4000 to 8000
    // and crosses the limit. With SIGXFSZ ignored, the write fails with an error instead of ending
    // the child.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto id = started(target);
    auto first = send(id, {0, 0, std::string(4000, 'a')});
    auto second = send(id, {1, 4000, std::string(4000, 'b')});
    const bool firstOk = first && (*first)().ok();
    const auto secondResult = second ? (*second)() : CommandOutcome(fail("not sent"));
    auto commit = commitCall(id, 8000, 2);
    const auto committed = commit ? (*commit)() : CommandOutcome(commit.failure());
    // The part's job and the commit must give the same text: the commit repeats the reason of the
    // part that failed.
    const std::string tooLarge =
        "failed to write bytes to file at path: " + target + " with error: File too large";
    ::_exit(firstOk && secondResult.error() == tooLarge && committed.error() == tooLarge ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(target), "old");
  // As the child ran no destructors, the temporary was removed by the failed write itself, not by
  // the end of PartedWrites.
  EXPECT_TRUE(leftovers().empty());
}

// The commit takes its turn on the path when it arrives: a whole write that came before it is overwritten,
// one that comes after it wins, whichever worker runs first.
TEST_F(WriteInParts, TheCommitKeepsArrivalOrderWithWholeWrites) {
  const auto target = folder / "secrets.txt";
  // Preparing a whole write takes its turn in the queue; running it comes later. The shared
  // pointer lets one be absent, as nullptr.
  auto whole = [&](const std::string& text) {
    CommandInvocation call;
    call.bodyIsRaw = true;
    call.rawBody = std::vector<std::uint8_t>(text.begin(), text.end());
    call.headers["path"] = target;
    return std::make_shared<PreparedWrite>(std::move(*prepareWriteTextFile(call, scope, queue)));
  };
  for (const bool wholeFirst : {true, false}) {
    // The write in parts begins before the whole write in both rounds, so its begin cannot be what
    // decides the order.
    const auto id = started(target);
    (void)(*send(id, {0, 0, "in parts"}))();
    // The whole write is prepared either just before or just after the commit call, and that alone
    // sets which of them arrived first.
    auto before = wholeFirst ? whole("whole") : nullptr;
    auto commit = commitCall(id, 8, 1);
    ASSERT_TRUE(commit.ok());
    auto after = wholeFirst ? nullptr : whole("whole");
    // The two must run on separate threads: the one with the later turn waits for the other, and
    // on a single thread it could wait forever.
    std::thread later([&] { ASSERT_TRUE((after ? after : before)->run().ok()); });
    const auto committed = (*commit)();
    later.join();
    ASSERT_TRUE(committed.ok()) << committed.error();
    // Whichever arrived last is what remains in the file.
    EXPECT_EQ(readFile(target), wholeFirst ? "in parts" : "whole");
  }
  EXPECT_TRUE(leftovers().empty());
}

// Two writes of one path in parts at the same time keep their own temporaries; the later commit wins.
TEST_F(WriteInParts, TwoWritesOfOnePathDoNotMix) {
  const auto target = folder / "secrets.txt";
  const auto first = started(target);
  const auto second = started(target);
  EXPECT_EQ(leftovers().size(), 2U);
  (void)(*send(first, {0, 0, "first-"}))();
  (void)(*send(second, {0, 0, "second"}))();
  (void)(*send(first, {1, 6, "one"}))();
  // "first-" fills bytes 0 to 5 and "one" starts at 6, which makes 9 bytes in 2 parts.
  ASSERT_TRUE((*commitCall(first, 9, 2))().ok());
  EXPECT_EQ(readFile(target), "first-one");
  // The second write still has its own bytes after the first commit and replaces the whole file
  // with them.
  ASSERT_TRUE((*commitCall(second, 6, 1))().ok());
  EXPECT_EQ(readFile(target), "second");
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace zemo
