#include "commands/file_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/error_texts.hpp"
#include "commands/file_path.hpp"
#include "commands/unique_fd.hpp"

namespace zemo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCreateDirectory = "files.createDirectory";
constexpr std::string_view kReadTextFile = "files.readTextFile";
constexpr std::string_view kExists = "files.exists";
constexpr std::string_view kRemove = "files.remove";

std::string systemError(int code) { return std::strerror(code); }

Checked<FilePath> pathArgument(const CommandArgs& reader, std::string_view command, const FileScope& scope) {
  auto text = reader.requiredString("path");
  if (text.failed()) return Checked<FilePath>::fail(std::move(text.error));
  return checkFilePath(*text.value, command, scope);
}

int makeDirectory(const fs::path& path, mode_t mode) { return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno; }

bool isDirectory(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates every missing folder of the path, each with the same mode; existing folders are fine.
// The folder itself is tried first, so the error is the one the deepest folder met.
int makeDirectories(const fs::path& path, mode_t mode) {
  if (path.empty()) return 0;
  int error = makeDirectory(path, mode);
  if (error == ENOENT && path.has_parent_path() && path.parent_path() != path) {
    if (const int parentError = makeDirectories(path.parent_path(), mode); parentError != 0)
      return parentError;
    error = makeDirectory(path, mode);
  }
  if (error == 0 || isDirectory(path)) return 0;
  return error;
}

}  // namespace

CommandResult createDirectoryCommand(const nlohmann::json& args, const FileScope& scope) {
  const CommandArgs reader(kCreateDirectory, args);
  auto path = pathArgument(reader, kCreateDirectory, scope);
  if (path.failed()) return CommandResult::fail(path.error);
  auto options = reader.optionalObject("options");
  if (options.failed()) return CommandResult::fail(options.error);
  const auto optionsObject = options.value->value_or(nlohmann::json::object());
  const auto optionReader = reader.nested(optionsObject);
  auto recursive = optionReader.optionalBool("recursive");
  if (recursive.failed()) return CommandResult::fail(recursive.error);
  auto mode = optionReader.optionalUnsigned("mode");
  if (mode.failed()) return CommandResult::fail(mode.error);

  const mode_t bits =
      mode.value->has_value() ? static_cast<mode_t>(**mode.value & 0777) : kDefaultDirectoryMode;
  const int error = recursive.value->value_or(false) ? makeDirectories(path.value->path, bits)
                                                     : makeDirectory(path.value->path, bits);
  if (error != 0)
    return CommandResult::fail(error_texts::createDirectoryFailed(path.value->text, systemError(error)));
  return CommandResult::ok();
}

CommandResult readTextFileCommand(const nlohmann::json& args, const FileScope& scope) {
  const CommandArgs reader(kReadTextFile, args);
  auto path = pathArgument(reader, kReadTextFile, scope);
  if (path.failed()) return CommandResult::fail(path.error);

  UniqueFd file(::open(path.value->path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return CommandResult::fail(error_texts::openFileFailed(path.value->text, systemError(errno)));

  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[65536];
  while (true) {
    const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return CommandResult::fail(error_texts::readFileFailed(path.value->text, systemError(errno)));
    }
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  return CommandResult::raw(std::move(bytes));
}

CommandResult existsCommand(const nlohmann::json& args, const FileScope& scope) {
  const CommandArgs reader(kExists, args);
  auto path = pathArgument(reader, kExists, scope);
  if (path.failed()) return CommandResult::fail(path.error);
  struct stat info {};
  return CommandResult::ok(::stat(path.value->path.c_str(), &info) == 0);
}

CommandResult removeCommand(const nlohmann::json& args, const FileScope& scope) {
  const CommandArgs reader(kRemove, args);
  auto path = pathArgument(reader, kRemove, scope);
  if (path.failed()) return CommandResult::fail(path.error);
  auto options = reader.optionalObject("options");
  if (options.failed()) return CommandResult::fail(options.error);
  auto recursive = reader.nested(options.value->value_or(nlohmann::json::object())).optionalBool("recursive");
  if (recursive.failed()) return CommandResult::fail(recursive.error);

  const auto& target = path.value->path;
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0)
    return CommandResult::fail(error_texts::metadataFailed(path.value->text, systemError(errno)));

  int error = 0;
  if (S_ISDIR(info.st_mode) && recursive.value->value_or(false)) {
    // remove_all does not follow links inside the tree.
    std::error_code removeError;
    fs::remove_all(target, removeError);
    error = removeError.value();
  } else if (S_ISDIR(info.st_mode)) {
    error = ::rmdir(target.c_str()) == 0 ? 0 : errno;
  } else {
    error = ::unlink(target.c_str()) == 0 ? 0 : errno;
  }
  if (error != 0)
    return CommandResult::fail(error_texts::removePathFailed(path.value->text, systemError(error)));
  return CommandResult::ok();
}

}  // namespace zemo
