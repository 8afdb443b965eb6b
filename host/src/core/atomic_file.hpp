#pragma once

// Whole-file replacement that a crash or power cut cannot tear, and the flushing calls it rests on. Each
// writer turns the step that failed and its errno into its own text.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "core/unique_fd.hpp"

namespace zemo {

// Writes every byte, resuming after interruptions and short writes: 0, or the errno of the failure.
int writeAll(int fd, std::span<const std::uint8_t> bytes);

// Flushes a file's content, or a folder's entries, to the disk: 0 or errno. Neither follows a symbolic link
// in the last component. A folder on a file system that cannot sync folders (EINVAL) counts as synced.
int syncFile(const std::filesystem::path& file);
int syncFolder(const std::filesystem::path& folder);

enum class AtomicWriteStep { CreateTemporary, SetMode, Write, Replace, SyncFolder };

struct AtomicWriteFailure {
  AtomicWriteStep step;
  int error;                   // errno
  std::filesystem::path path;  // the temporary file (removed again), or for SyncFolder the folder
};

struct AtomicWriteOptions {
  mode_t createMode = 0600;                      // the new file's mode; the file-creation mask still applies
  std::optional<mode_t> exactMode;               // then set exactly, whatever the mask
  std::optional<std::pair<uid_t, gid_t>> owner;  // carried over where it differs from ours, if allowed
};

// A temporary file beside its target, open for writing, that is either renamed over the target or removed.
struct TemporaryFile {
  UniqueFd file;
  std::filesystem::path path;
};

// Makes the temporary next to `target`: a hidden name with a random part (core/temporary_name.hpp), O_EXCL,
// never through a link, with `createMode` (the file-creation mask applies). The failure's step is
// CreateTemporary.
std::variant<TemporaryFile, AtomicWriteFailure> createTemporaryFor(const std::filesystem::path& target,
                                                                   mode_t createMode);

// Gives the written temporary its mode and owner, syncs and closes it, renames it over `target` and syncs
// the folder. On a failure before the rename the temporary is removed.
std::optional<AtomicWriteFailure> replaceWithTemporary(TemporaryFile temporary,
                                                       const std::filesystem::path& target,
                                                       const AtomicWriteOptions& options);

// Replaces `target` with a file holding `bytes` through a temporary beside it (the two calls above), so
// the target holds either its old or its new content. std::nullopt on success.
std::optional<AtomicWriteFailure> replaceFileAtomically(const std::filesystem::path& target,
                                                        std::span<const std::uint8_t> bytes,
                                                        const AtomicWriteOptions& options);

}  // namespace zemo
