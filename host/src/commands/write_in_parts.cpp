/*
 * Collects a large file in a temporary through a begin call, any number of part calls and one
 * commit, then puts the temporary in the target's place. begin() registers a Write under a new id;
 * part() and commit() check their request on arrival and return a job for the slow work. The map
 * of writes is guarded by `mutex_`, while each Write's own mutex guards the bookkeeping its jobs
 * share. The first fault is remembered in the Write, so a failed part also makes the commit fail.
 */
#include "commands/write_in_parts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "commands/command_args.hpp"
#include "commands/file_commands.hpp"
#include "commands/write_text_file.hpp"
#include "core/atomic_file.hpp"
#include "core/error_texts.hpp"

namespace zemo {

namespace {

constexpr std::string_view kBegin = "files.writeTextFileBegin";
constexpr std::string_view kPart = "files.writeTextFilePart";
constexpr std::string_view kCommit = "files.writeTextFileCommit";

using Clock = std::chrono::steady_clock;

struct PartPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The text must be digits from start to end: "42" gives 42, while "", "-1", "12x" and a number too
// large for 64 bits are refused.
Result<std::uint64_t> numberHeader(const CommandInvocation& call, const char* name) {
  const auto header = call.headers.find(name);
  if (header == call.headers.end()) {
    return fail(texts::invalidArgs(name, kPart, "missing"));
  }
  const std::string& text = header->second;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return fail(texts::invalidArgs(name, kPart, "expected a decimal number"));
  }
  return value;
}

// Returns 0 or the errno of the failed write. pwrite carries its own offset and leaves the file
// position alone, so several workers can write different parts through the same descriptor. A
// short write continues with the remaining bytes.
int writeAt(int fd, const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count =
        ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(offset + written));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return errno;
    }
    written += static_cast<std::size_t>(count);
  }
  // Start the part's way to the disk while later parts still cross; the commit's sync waits for the rest.
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
  return 0;
}

}  // namespace

// One write from begin() until it is committed or dropped. The map and the jobs share ownership,
// so the temporary outlives the map entry while a job still needs it. `mutex` guards `parts`,
// `writing`, `firstError` and `lastSeen`.
struct PartedWrites::Write {
  Write(FilePath target, WriteOptions writeOptions, TemporaryFile file)
      : path(std::move(target)), options(writeOptions), temporary(std::move(file)) {}
  Write(const Write&) = delete;
  Write& operator=(const Write&) = delete;
  // A write that never reached its rename leaves nothing behind.
  ~Write() { discard(); }
  void discard() {
    // The open descriptor doubles as the sign that there is a temporary to remove. After the reset
    // a second call does nothing, so finish() can discard early and the destructor can still run.
    if (temporary.file) {
      ::unlink(temporary.path.c_str());
      temporary.file.reset();
    }
  }

  // Under `mutex`: the first fault, or what is wrong with the parts as announced.
  std::string fault(std::uint64_t size, std::uint64_t count) const {
    if (!firstError.empty()) {
      return firstError;
    }
    // The map is sorted by index, so the order of arrival does not matter. With size 250 and count
    // 3, parts of 100, 100 and 50 bytes at offsets 0, 100 and 200 move `expected` to 100, 200 and
    // 250 and pass. Without part 1, part 2 is met while `index` is still 1, and part 1 is reported
    // missing. Size 0 with count 0 passes and yields an empty file.
    std::uint64_t expected = 0;
    std::uint64_t index = 0;
    for (const auto& [part, place] : parts) {
      if (part >= count) {
        return texts::writeFileFailed(path.text, texts::partBeyondCount(part, count));
      }
      if (part != index) {
        return texts::writeFileFailed(path.text, texts::partMissing(index, count));
      }
      if (place.offset != expected) {
        return texts::writeFileFailed(path.text, texts::partOutOfPlace(part, place.offset, expected));
      }
      expected += place.size;
      index += 1;
    }
    // Catches parts missing at the end, which the loop cannot notice because no later part follows
    // them.
    if (index != count) {
      return texts::writeFileFailed(path.text, texts::partMissing(index, count));
    }
    if (expected != size) {
      return texts::writeFileFailed(path.text, texts::partedSizeDiffers(expected, size));
    }
    return {};
  }

  FilePath path;
  WriteOptions options;
  TemporaryFile temporary;
  std::mutex mutex;
  std::condition_variable settled;
  std::map<std::uint64_t, PartPlace> parts;  // by index, as they arrived
  std::size_t writing = 0;                   // parts taken whose bytes are not yet written
  std::string firstError;
  Clock::time_point lastSeen = Clock::now();
};

// Waits for the parts still being written, checks them against the commit, then replaces the target in its
// turn on the path.
CommandOutcome PartedWrites::finish(Write& write, const PathWriteQueue::Turn& turn, std::uint64_t size,
                                    std::uint64_t count) {
  {
    // No byte may still be on its way when the parts are judged and the temporary is renamed. The
    // lock is released before waiting for the turn, which can take as long as other writes to the
    // path need.
    std::unique_lock lock(write.mutex);
    write.settled.wait(lock, [&write] { return write.writing == 0; });
    if (auto fault = write.fault(size, count); !fault.empty()) {
      write.discard();
      return fail(std::move(fault));
    }
  }
  // The target is looked at only once the turn has come, so the mode and owner carried over are
  // those left by the write before this one.
  turn.wait();
  auto replacement = replacementFor(write.path, write.options);
  if (!replacement) {
    write.discard();
    return replacement.failure();
  }
  if (const auto failure =
          replaceWithTemporary(std::move(write.temporary), write.path.canonical, *replacement)) {
    return replaceFailed(write.path, *failure);
  }
  return nullptr;
}

// Called with `mutex_` held; it then takes each write's mutex, so no code may take the two in the
// opposite order. A write with parts in flight is kept however old it is. With the default minute,
// a write last seen at second 30 goes when another begins at second 90 or later.
void PartedWrites::dropAbandoned() {
  const auto now = Clock::now();
  std::erase_if(writes_, [&](const auto& entry) {
    const std::lock_guard lock(entry.second->mutex);
    return entry.second->writing == 0 && now - entry.second->lastSeen >= abandonAfter_;
  });
}

CommandOutcome PartedWrites::begin(const CommandInvocation& call, const FileScope& scope) {
  auto target = readWriteTarget(call, kBegin, scope);
  if (!target) {
    return target.failure();
  }
  // The parts go into a fresh temporary that replaces the target, which can neither keep old
  // content to append to nor insist that the target is new.
  if (target->options.append || target->options.createNew) {
    return fail(std::string(texts::kPartedWriteReplacesOnly));
  }
  // The mode given for a new file; one that exists lends its own at the commit.
  const mode_t createMode = ::access(target->path.canonical.c_str(), F_OK) == 0
                                ? kDefaultFileMode
                                : target->options.mode.value_or(kDefaultFileMode);
  auto created = createTemporaryFor(target->path.canonical, createMode);
  if (const auto* failure = std::get_if<AtomicWriteFailure>(&created)) {
    return replaceFailed(target->path, *failure);
  }
  auto write = std::make_shared<Write>(std::move(target->path), target->options,
                                       std::move(std::get<TemporaryFile>(created)));
  // The new temporary is made before this lock, so parts of other writes are not held up by its
  // creation.
  const std::lock_guard lock(mutex_);
  dropAbandoned();
  lastId_ += 1;
  writes_.emplace(lastId_, std::move(write));
  return lastId_;
}

Result<PartedWrites::Job> PartedWrites::part(const CommandInvocation& call) {
  if (!call.bodyIsRaw) {
    return fail(std::string(texts::kUnexpectedInvokeBody));
  }
  auto id = numberHeader(call, "write");
  auto index = numberHeader(call, "part");
  auto offset = numberHeader(call, "offset");
  for (const auto* number : {&id, &index, &offset}) {
    if (!*number) {
      return number->failure();
    }
  }
  std::shared_ptr<Write> write;
  {
    const std::lock_guard lock(mutex_);
    const auto found = writes_.find(*id);
    if (found == writes_.end()) {
      return fail(texts::unknownPartedWrite(*id));
    }
    write = found->second;
  }

  const SharedBytes bytes = call.rawBody;
  {
    const std::lock_guard lock(write->mutex);
    write->lastSeen = Clock::now();
    // Refuses a part whose end would not fit in off_t. Comparing with the maximum less the size
    // avoids a sum that could wrap around: for 1000 bytes the last accepted offset is the maximum
    // minus 1000.
    if (*offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - bytes.size()) {
      write->firstError = texts::writeFileFailed(write->path.text, std::strerror(EFBIG));
      return fail(write->firstError);
    }
    // emplace keeps the first part of an index. A second one is refused before its bytes are
    // written, and the recorded fault makes the commit fail as well.
    if (!write->parts.emplace(*index, PartPlace{*offset, bytes.size()}).second) {
      const auto twice = texts::writeFileFailed(write->path.text, texts::partArrivedTwice(*index));
      if (write->firstError.empty()) {
        write->firstError = twice;
      }
      return fail(twice);
    }
    // Counted on arrival, not when the job starts, so a commit also waits for parts still queued.
    // The returned job has to run, since it alone brings the count down again.
    write->writing += 1;
  }
  const std::uint64_t at = *offset;
  return Job([write, bytes, at]() -> CommandOutcome {
    const int error = writeAt(write->temporary.file.get(), bytes.bytes(), at);
    std::string failure;
    {
      const std::lock_guard lock(write->mutex);
      write->writing -= 1;
      if (error != 0) {
        failure = texts::writeFileFailed(write->path.text, std::strerror(error));
        if (write->firstError.empty()) {
          write->firstError = failure;
        }
      }
    }
    // The captured `write` keeps the condition variable alive here even if the map has already let
    // go of it.
    write->settled.notify_all();
    if (!failure.empty()) {
      return fail(std::move(failure));
    }
    return nullptr;
  });
}

Result<PartedWrites::Job> PartedWrites::commit(const CommandInvocation& call, PathWriteQueue& queue) {
  const CommandArgs reader(kCommit, call.args);
  auto id = reader.requiredUnsigned("write");
  auto size = reader.requiredUnsigned("size");
  auto count = reader.requiredUnsigned("parts");
  for (const auto* number : {&id, &size, &count}) {
    if (!*number) {
      return number->failure();
    }
  }
  std::shared_ptr<Write> write;
  {
    const std::lock_guard lock(mutex_);
    const auto found = writes_.find(*id);
    if (found == writes_.end()) {
      return fail(texts::unknownPartedWrite(*id));
    }
    // From here on a part for this id is refused as unknown.
    write = std::move(found->second);
    writes_.erase(found);
  }
  // The turn is taken on arrival, so the place in the path's queue does not depend on when a
  // worker starts the job. It sits behind a shared_ptr because std::function needs captures that
  // can be copied.
  auto turn = std::make_shared<PathWriteQueue::Turn>(queue.take(write->path.canonical));
  return Job([write, turn, size = *size, count = *count] {
    auto outcome = finish(*write, *turn, size, count);
    *turn = PathWriteQueue::Turn();
    return outcome;
  });
}

}  // namespace zemo
