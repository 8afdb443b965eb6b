#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "commands/file_scope.hpp"
#include "commands/path_write_queue.hpp"
#include "core/command_answer.hpp"
#include "core/command_registry.hpp"

namespace zemo {

// A large text file written in parts, so the page can encode one part while the one before it crosses:
//
//   files.writeTextFileBegin    headers "path" and "options" as files.writeTextFile  -> the write's id
//   files.writeTextFilePart     raw body; headers "write" (id), "part" (index), "offset" (byte) -> null
//   files.writeTextFileCommit   {write, size, parts}                                 -> null
//
// Each part goes at its offset into a fresh temporary beside the target (the name the start-up clean-up
// removes); the commit checks that exactly parts 0..n-1 arrived, end to end and `size` bytes in all, then
// takes its turn on the path like a whole write and syncs and renames the temporary over the target. Any
// fault leaves the target as it was and removes the temporary. A write never committed is dropped (its
// temporary removed) once it has seen nothing for `abandonAfter`, checked when the next write begins, or
// when this object goes.
class PartedWrites {
 public:
  using Job = std::function<CommandOutcome()>;

  explicit PartedWrites(std::chrono::milliseconds abandonAfter = std::chrono::minutes(1))
      : abandonAfter_(abandonAfter) {}

  // Runs on arrival; creates the temporary.
  CommandOutcome begin(const CommandInvocation& call, const FileScope& scope);
  // Checked on arrival; the job writes the part on a worker.
  Result<Job> part(const CommandInvocation& call);
  // Checked and queued on arrival, after which the write takes no more parts; the job finishes it on a
  // worker. Post it after the jobs of the parts (the worker pool is first in, first out): it waits for them.
  Result<Job> commit(const CommandInvocation& call, PathWriteQueue& queue);

 private:
  struct Write;
  void dropAbandoned();
  static CommandOutcome finish(Write& write, const PathWriteQueue::Turn& turn, std::uint64_t size,
                               std::uint64_t count);

  std::chrono::milliseconds abandonAfter_;
  std::mutex mutex_;
  std::uint64_t lastId_ = 0;
  std::map<std::uint64_t, std::shared_ptr<Write>> writes_;
};

}  // namespace zemo
