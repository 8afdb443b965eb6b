#pragma once

#include <nlohmann/json.hpp>

#include "commands/file_path.hpp"
#include "commands/file_scope.hpp"
#include "commands/path_write_queue.hpp"
#include "core/command_answer.hpp"

namespace zemo {

// One files.remove {path, options?: {recursive}} whose arguments passed every check and whose turn on the
// path is taken, so it runs after the writes to that path that arrived before it.
class PreparedRemove {
 public:
  PreparedRemove(FilePath path, bool recursive, const FileScope& scope, PathWriteQueue::Turn turn)
      : path_(std::move(path)), recursive_(recursive), scope_(&scope), turn_(std::move(turn)) {}

  // Waits for its turn, then removes. Runs on a worker: a large tree takes a while.
  CommandOutcome run();

 private:
  FilePath path_;
  bool recursive_;
  const FileScope* scope_;
  PathWriteQueue::Turn turn_;
};

// Reads and checks the arguments when the command arrives (main thread).
Result<PreparedRemove> prepareRemove(const nlohmann::json& args, const FileScope& scope,
                                     PathWriteQueue& queue);

// The link itself, a file, or an empty folder; with `recursive` a whole tree, but only when the scope admits
// every path in it (hidden ones included) and without following any link inside it: nothing is removed
// when one path is refused.
CommandOutcome removePath(const FilePath& path, bool recursive, const FileScope& scope);

}  // namespace zemo
