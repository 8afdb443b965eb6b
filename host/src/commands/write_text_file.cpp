/*
 * Writes the page's bytes to a file the scope admits. prepareWriteTextFile() checks the request
 * and takes a turn on the path when the call arrives; PreparedWrite::run() later waits for that
 * turn and writes. Plain writes replace the file through a temporary, while append and createNew
 * open the target itself. The target reading, replacement options and error texts also serve the
 * writes made in parts, so a change to them affects both.
 */
#include "commands/write_text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands/file_commands.hpp"
#include "commands/regular_file.hpp"
#include "core/atomic_file.hpp"
#include "core/error_texts.hpp"
#include "core/unique_fd.hpp"
#include "core/url_text.hpp"

namespace zemo {

namespace {

constexpr std::string_view kCommand = "files.writeTextFile";

CommandOutcome openFailed(const FilePath& path, int error) {
  return fail(texts::openFileFailed(path.text, std::strerror(error)));
}
CommandOutcome writeFailed(const FilePath& path, int error) {
  return fail(texts::writeFileFailed(path.text, std::strerror(error)));
}

// A raw body is shared with the request, not copied: a data file can be megabytes.
std::optional<SharedBytes> bodyBytes(const CommandInvocation& call) {
  if (call.bodyIsRaw) {
    return call.rawBody;
  }
  // A body that is not raw has to be a JSON array of byte values: [72, 105] becomes the two bytes
  // of "Hi". A single item that is no integer from 0 to 255 refuses the whole body.
  if (!call.args.is_array()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(call.args.size());
  for (const auto& item : call.args) {
    if (!item.is_number_integer()) {
      return std::nullopt;
    }
    // An unsigned number beyond the signed range turns negative here, so the range check refuses
    // it too.
    const auto value = item.get<std::int64_t>();
    if (value < 0 || value > 255) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return SharedBytes(std::move(bytes));
}

// Text that is not a JSON object (absent, "undefined", ...) means the defaults; a readable object whose
// members have the wrong types is refused rather than guessed at.
Result<WriteOptions> readOptions(const CommandInvocation& call, std::string_view command) {
  WriteOptions options;
  const auto header = call.headers.find("options");
  if (header == call.headers.end()) {
    return options;
  }
  // With exceptions turned off, unreadable text comes back as a discarded value, which the next
  // check turns into the defaults.
  const auto parsed = nlohmann::json::parse(header->second, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return options;
  }

  const CommandArgs reader(command, parsed);
  auto append = reader.optionalBool("append");
  auto create = reader.optionalBool("create");
  auto createNew = reader.optionalBool("createNew");
  auto mode = reader.optionalUnsigned("mode");
  for (const std::string* error : {&append.error(), &create.error(), &createNew.error(), &mode.error()}) {
    if (!error->empty()) {
      return fail(*error);
    }
  }
  options.append = append->value_or(false);
  options.create = create->value_or(true);
  options.createNew = createNew->value_or(false);
  if (mode->has_value()) {
    // Keeps the permission bits only: 33188 is 0100644 in octal and becomes 0644. File type,
    // set-id and sticky bits from the page are dropped.
    options.mode = static_cast<mode_t>(**mode & 0777);
  }
  return options;
}

// Only a regular file (or nothing yet) is written: a pipe, device or socket in its place is refused at once,
// before an open could wait for a reader.
Result<void> refuseSpecialFile(const FilePath& path) {
  struct stat info {};
  // A failing stat passes as well; the open that follows reports the real reason.
  if (::stat(path.canonical.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
    return {};
  }
  if (S_ISDIR(info.st_mode)) {
    return fail(texts::openFileFailed(path.text, std::strerror(EISDIR)));
  }
  return fail(texts::openFileFailed(path.text, texts::kNotRegularFile));
}

CommandOutcome writeInPlace(const FilePath& path, const std::vector<std::uint8_t>& bytes,
                            const WriteOptions& options) {
  // Serves the two cases a replacement cannot: append has to keep the old bytes, and createNew has
  // to fail when the name is taken, which O_EXCL decides in one step with the creation. createNew
  // wins over create being false; with neither, a missing file fails to open.
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (options.createNew) {
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  flags |= options.append ? O_APPEND : O_TRUNC;
  if (auto refused = refuseSpecialFile(path); !refused) {
    return refused.failure();
  }
  // The canonical path is the one the scope admitted; a link left in it is dangling and is not followed.
  auto opened =
      openRegularFile(path.canonical, flags | O_NOFOLLOW, options.mode.value_or(kDefaultFileMode), path.text);
  if (!opened) {
    return opened.failure();
  }
  UniqueFd file = std::move(*opened);
  if (const int error = writeAll(file.get(), bytes); error != 0) {
    return writeFailed(path, error);
  }
  // Closed by hand because some file systems report a failed write only at close, and a destructor
  // could not pass that on.
  if (file.close() != 0) {
    return writeFailed(path, errno);
  }
  return nullptr;
}

// `existing` is the replaced file's status: its mode and owner carry over to the new content.
AtomicWriteOptions replacementOptions(mode_t mode, const struct stat* existing) {
  AtomicWriteOptions options;
  // A new file gets the requested mode through createMode. For an existing one createMode is just
  // the default, and the mode to end up with travels in exactMode.
  options.createMode = existing != nullptr ? kDefaultFileMode : mode;
  if (existing != nullptr) {
    options.exactMode = mode;
    options.owner = std::pair(existing->st_uid, existing->st_gid);
  }
  return options;
}

}  // namespace

Result<AtomicWriteOptions> replacementFor(const FilePath& path, const WriteOptions& options) {
  struct stat info {};
  if (::stat(path.canonical.c_str(), &info) == 0) {
    if (auto refused = refuseSpecialFile(path); !refused) {
      return refused.failure();
    }
    // A file that open() would refuse to write is not replaced behind its back.
    if (auto probe = openRegularFile(path.canonical, O_WRONLY, 0, path.text); !probe) {
      return probe.failure();
    }
    // 07777 keeps the set-id and sticky bits along with the permissions. The page's own mode is
    // ignored for an existing file: one with 0600 passes on 0600 even if 0644 was asked for.
    return replacementOptions(info.st_mode & 07777, &info);
  }
  // errno still comes from the stat above. Only ENOENT means a new file; a folder that may not be
  // searched, for example, is reported as a failed open.
  if (errno != ENOENT) {
    return fail(texts::openFileFailed(path.text, std::strerror(errno)));
  }
  if (!options.create) {
    return fail(texts::openFileFailed(path.text, std::strerror(ENOENT)));
  }
  return replacementOptions(options.mode.value_or(kDefaultFileMode), nullptr);
}

// Failing to create the temporary is worded as a failed open and any later step as a failed write,
// so the page gets the same two kinds of text as from a write in place.
CommandOutcome replaceFailed(const FilePath& path, const AtomicWriteFailure& failure) {
  if (failure.step == AtomicWriteStep::CreateTemporary) {
    return openFailed(path, failure.error);
  }
  return writeFailed(path, failure.error);
}

CommandOutcome writeFileBytes(const FilePath& path, const std::vector<std::uint8_t>& bytes,
                              const WriteOptions& options) {
  if (options.append || options.createNew) {
    return writeInPlace(path, bytes, options);
  }
  auto replacement = replacementFor(path, options);
  if (!replacement) {
    return replacement.failure();
  }
  if (const auto failure = replaceFileAtomically(path.canonical, bytes, *replacement)) {
    return replaceFailed(path, *failure);
  }
  return nullptr;
}

// The turn is given up as soon as the result is known, whether the write worked or failed, so the
// next writer need not wait for this object to be destroyed.
CommandOutcome PreparedWrite::run() {
  turn_.wait();
  auto result = writeFileBytes(path_, bytes_.bytes(), options_);
  turn_ = PathWriteQueue::Turn();
  return result;
}

Result<WriteTarget> readWriteTarget(const CommandInvocation& call, std::string_view command,
                                    const FileScope& scope) {
  const auto header = call.headers.find("path");
  if (header == call.headers.end()) {
    return fail(std::string(texts::kMissingFilePath));
  }
  // Decoding comes before both checks, because an escape can change what they see: %FF yields a
  // byte that is not UTF-8, and %2E%2E has to be judged as "..".
  const auto decoded = percentDecode(header->second);
  if (!isValidUtf8(decoded)) {
    return fail(std::string(texts::kPathNotUtf8));
  }
  auto path = checkFilePath(decoded, command, scope);
  if (!path) {
    return std::move(path).failure();
  }
  auto options = readOptions(call, command);
  if (!options) {
    return std::move(options).failure();
  }
  return WriteTarget{std::move(*path), *options};
}

Result<PreparedWrite> prepareWriteTextFile(const CommandInvocation& call, const FileScope& scope,
                                           PathWriteQueue& queue) {
  auto bytes = bodyBytes(call);
  if (!bytes) {
    return fail(std::string(texts::kUnexpectedInvokeBody));
  }
  auto target = readWriteTarget(call, kCommand, scope);
  if (!target) {
    return std::move(target).failure();
  }
  // Taken last, so a refused request never joins the queue, and before the path is moved into the
  // result on the next line.
  auto turn = queue.take(target->path.canonical);
  return PreparedWrite(std::move(target->path), std::move(*bytes), target->options, std::move(turn));
}

}  // namespace zemo
