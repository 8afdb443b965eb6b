#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/file_path.hpp"
#include "commands/file_scope.hpp"
#include "commands/path_write_queue.hpp"
#include "core/atomic_file.hpp"
#include "core/command_answer.hpp"
#include "core/command_registry.hpp"
#include "core/shared_bytes.hpp"

namespace zemo {

struct WriteOptions {
  bool append = false;
  bool create = true;
  bool createNew = false;
  std::optional<mode_t> mode;
};

// One files.writeTextFile whose input passed every check and whose turn on the path is taken.
class PreparedWrite {
 public:
  PreparedWrite(FilePath path, SharedBytes bytes, WriteOptions options, PathWriteQueue::Turn turn)
      : path_(std::move(path)), bytes_(std::move(bytes)), options_(options), turn_(std::move(turn)) {}

  // Waits for the earlier writes to the same path, then writes. Runs on a worker.
  CommandOutcome run();

 private:
  FilePath path_;
  SharedBytes bytes_;
  WriteOptions options_;
  PathWriteQueue::Turn turn_;
};

// Reads the body, the "path" and "options" headers and checks the path; call it when the command arrives
// so that writes to one path keep their arrival order.
Result<PreparedWrite> prepareWriteTextFile(const CommandInvocation& call, const FileScope& scope,
                                           PathWriteQueue& queue);

// The checked "path" and "options" headers of a write; `command` names it in refusals.
struct WriteTarget {
  FilePath path;
  WriteOptions options;
};
Result<WriteTarget> readWriteTarget(const CommandInvocation& call, std::string_view command,
                                    const FileScope& scope);

// For a truncating write, decided when the turn on the path has come: refuses what open() would refuse
// (a folder, a special file, a file we may not write, a missing file without `create`) and gives the mode
// and owner the new content takes (those of the file it replaces).
Result<AtomicWriteOptions> replacementFor(const FilePath& path, const WriteOptions& options);
// The page's text for a replacement that failed at that step.
CommandOutcome replaceFailed(const FilePath& path, const AtomicWriteFailure& failure);

// Writes the bytes as the options say, into a regular file or a new one only (a pipe or device in its place
// is refused). Truncating writes go to a synced temporary file in the same folder that is renamed over the
// target, so a crash leaves either the old or the new content, never a torn file.
CommandOutcome writeFileBytes(const FilePath& path, const std::vector<std::uint8_t>& bytes,
                              const WriteOptions& options);

}  // namespace zemo
