#include "commands/file_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/file_path.hpp"
#include "commands/regular_file.hpp"
#include "core/error_texts.hpp"
#include "core/unique_fd.hpp"

namespace zemo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCreateDirectory = "files.createDirectory";
constexpr std::string_view kReadTextFile = "files.readTextFile";
constexpr std::string_view kExists = "files.exists";

std::string systemError(int code) { return std::strerror(code); }

Result<FilePath> pathArgument(const CommandArgs& reader, std::string_view command, const FileScope& scope) {
  auto text = reader.requiredString("path");
  if (!text) {
    return std::move(text).failure();
  }
  return checkFilePath(*text, command, scope);
}

int makeDirectory(const fs::path& path, mode_t mode) { return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno; }

bool isDirectory(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// The folder itself is tried first, so the error is the one the deepest folder met.
int makeDirectories(const fs::path& path, mode_t mode) {
  if (path.empty()) {
    return 0;
  }
  int error = makeDirectory(path, mode);
  if (error == ENOENT && path.has_parent_path() && path.parent_path() != path) {
    if (const int parentError = makeDirectories(path.parent_path(), mode); parentError != 0) {
      return parentError;
    }
    error = makeDirectory(path, mode);
  }
  if (error == 0 || isDirectory(path)) {
    return 0;
  }
  return error;
}

CommandOutcome createDirectoryCommand(const nlohmann::json& args, const FileScope& scope) {
  const CommandArgs reader(kCreateDirectory, args);
  auto path = pathArgument(reader, kCreateDirectory, scope);
  if (!path) {
    return path.failure();
  }
  auto options = reader.optionalObject("options");
  if (!options) {
    return options.failure();
  }
  const auto optionsObject = options->value_or(nlohmann::json::object());
  const auto optionReader = reader.nested(optionsObject);
  auto recursive = optionReader.optionalBool("recursive");
  if (!recursive) {
    return recursive.failure();
  }
  auto mode = optionReader.optionalUnsigned("mode");
  if (!mode) {
    return mode.failure();
  }

  const mode_t bits = mode->has_value() ? static_cast<mode_t>(**mode & 0777) : kDefaultDirectoryMode;
  const int error =
      recursive->value_or(false) ? makeDirectories(path->path, bits) : makeDirectory(path->path, bits);
  if (error != 0) {
    return fail(texts::createDirectoryFailed(path->text, systemError(error)));
  }
  return nullptr;
}

CommandOutcome readTextFileCommand(const nlohmann::json& args, const FileScope& scope) {
  const CommandArgs reader(kReadTextFile, args);
  auto path = pathArgument(reader, kReadTextFile, scope);
  if (!path) {
    return path.failure();
  }

  auto opened = openRegularFile(path->path, O_RDONLY, 0, path->text);
  if (!opened) {
    return opened.failure();
  }
  UniqueFd file = std::move(*opened);

  // Read straight into the answer, sized from the file's status with one byte spare to see the end at once;
  // a file that grows meanwhile is still read to its end.
  constexpr std::size_t kMinimumRoom = 65536;
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  }
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      bytes.resize(std::max(bytes.size() * 2, kMinimumRoom));
    }
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count == 0) {
      break;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(texts::readFileFailed(path->text, systemError(errno)));
    }
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return CommandAnswer::bytes(std::move(bytes));
}

CommandOutcome existsCommand(const nlohmann::json& args, const FileScope& scope) {
  const CommandArgs reader(kExists, args);
  auto path = pathArgument(reader, kExists, scope);
  if (!path) {
    return path.failure();
  }
  // Follows links. Only "no such entry" (ENOENT, or ENOTDIR: a file where a folder would have to be) is
  // "absent"; any other failure means the answer is unknown, and a vault must not look like a first run.
  struct stat info {};
  if (::stat(path->path.c_str(), &info) == 0) {
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    return false;
  }
  return fail(texts::existsFailed(path->text, systemError(errno)));
}

}  // namespace zemo
