/*
 * Replaces a file by writing a temporary beside it, flushing that to disk and renaming it over the
 * target. replaceFileAtomically chains the steps, while createTemporaryFor and
 * replaceWithTemporary can also be called separately by a writer that fills the temporary itself.
 * Until the rename the target is untouched and a failure removes the temporary. After it, only the
 * folder's sync can still fail.
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "core/temporary_name.hpp"
#include "core/unique_fd.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;

// Each thread has its own generator, so no lock is needed. Every digit uses up 4 bits, so one
// 64-bit value covers 16 digits.
std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix;
  auto value = generator();
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i, value >>= 4) {
    suffix += kDigits[value & 0xF];
  }
  return suffix;
}

// Stays in the target's folder because rename() cannot move a file across file systems.
fs::path temporaryNameFor(const fs::path& target) {
  return target.parent_path() / temporaryFileName(target.filename().string(), randomSuffix());
}

int syncOpened(const fs::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | flags));
  if (!fd) {
    return errno;
  }
  if (::fsync(fd.get()) != 0) {
    return errno;
  }
  return fd.close() != 0 ? errno : 0;
}

}  // namespace

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    // Interrupted before anything was written, so the same range is tried again.
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return errno;
    }
    // After a short write of 4 out of 10 bytes, the next call starts at offset 4 with 6 left.
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

// O_NONBLOCK keeps open() from waiting for a writer if the path is a named pipe.
int syncFile(const fs::path& file) { return syncOpened(file, O_NONBLOCK); }

int syncFolder(const fs::path& folder) {
  // A bare file name such as "a.txt" has an empty parent path, which open() would reject; "."
  // stands for the same folder.
  const int error = syncOpened(folder.empty() ? fs::path(".") : folder, O_DIRECTORY);
  return error == EINVAL ? 0 : error;
}

std::variant<TemporaryFile, AtomicWriteFailure> createTemporaryFor(const fs::path& target,
                                                                   mode_t createMode) {
  TemporaryFile temporary;
  for (int attempt = 0; attempt < 16 && !temporary.file; ++attempt) {
    temporary.path = temporaryNameFor(target);
    temporary.file.reset(::open(temporary.path.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, createMode));
    // Only a name collision is worth another random name; any other error is reported at once.
    // After 16 collisions the result is EEXIST.
    if (!temporary.file && errno != EEXIST) {
      return AtomicWriteFailure{AtomicWriteStep::CreateTemporary, errno, temporary.path};
    }
  }
  if (!temporary.file) {
    return AtomicWriteFailure{AtomicWriteStep::CreateTemporary, EEXIST, temporary.path};
  }
  return temporary;
}

std::optional<AtomicWriteFailure> replaceWithTemporary(TemporaryFile temporary, const fs::path& target,
                                                       const AtomicWriteOptions& options) {
  // `error` is a parameter so that errno is copied before unlink() can overwrite it.
  auto failed = [&temporary](AtomicWriteStep step, int error) {
    ::unlink(temporary.path.c_str());
    return AtomicWriteFailure{step, error, temporary.path};
  };
  UniqueFd& file = temporary.file;
  if (options.exactMode && ::fchmod(file.get(), *options.exactMode) != 0) {
    return failed(AtomicWriteStep::SetMode, errno);
  }
  if (options.owner && (options.owner->first != ::geteuid() || options.owner->second != ::getegid())) {
    // Only a privileged process may give a file away; anyone else keeps the file as their own.
    [[maybe_unused]] const int ignored = ::fchown(file.get(), options.owner->first, options.owner->second);
  }
  // Must precede the rename; otherwise a power cut could leave the target's name on a file whose
  // content never reached the disk.
  if (::fsync(file.get()) != 0) {
    return failed(AtomicWriteStep::Write, errno);
  }
  // Some file systems report write errors only on close, so this is checked while the old target
  // is still in place.
  if (file.close() != 0) {
    return failed(AtomicWriteStep::Write, errno);
  }
  if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
    return failed(AtomicWriteStep::Replace, errno);
  }
  // The new content is in place; only the rename's survival of a power cut is in question now.
  if (const int error = syncFolder(target.parent_path()); error != 0) {
    // Does not go through `failed`, since the temporary's name vanished with the rename. Callers
    // get a failure here although the target already holds the new content.
    return AtomicWriteFailure{AtomicWriteStep::SyncFolder, error, target.parent_path()};
  }
  return std::nullopt;
}

std::optional<AtomicWriteFailure> replaceFileAtomically(const fs::path& target,
                                                        std::span<const std::uint8_t> bytes,
                                                        const AtomicWriteOptions& options) {
  auto created = createTemporaryFor(target, options.createMode);
  if (auto* failure = std::get_if<AtomicWriteFailure>(&created)) {
    return *failure;
  }
  auto& temporary = std::get<TemporaryFile>(created);
  if (const int error = writeAll(temporary.file.get(), bytes); error != 0) {
    ::unlink(temporary.path.c_str());
    return AtomicWriteFailure{AtomicWriteStep::Write, error, temporary.path};
  }
  return replaceWithTemporary(std::move(temporary), target, options);
}

}  // namespace zemo
