/*
 * Maps a directory kind to a path from the environment, the account's home and the user-dirs.dirs
 * file. The command handler checks the number it is given and passes it to the same resolver that
 * supplies the scope's application folders, so the page and the scope agree on them. Inside, an
 * absent optional means the folder cannot be determined; it travels up through the helpers and
 * becomes a failure only at the public function. Paths are computed, not created or checked for
 * existence.
 */
#include "commands/resolve_directory.hpp"

#include <filesystem>
#include <sstream>

#include "commands/command_args.hpp"
#include "core/error_texts.hpp"

namespace zemo {

namespace {

namespace fs = std::filesystem;
using MaybePath = std::optional<fs::path>;

constexpr std::string_view kCommand = "paths.resolveDirectory";

// An empty HOME counts as unset and falls back to the account's home. Unlike the XDG variables,
// HOME is not required to be absolute.
MaybePath homeDir(const SystemEnvironment& env) {
  if (auto home = env.variable("HOME"); home && !home->empty()) {
    return fs::path(*home);
  }
  if (auto home = env.accountHome(); home && !home->empty()) {
    return fs::path(*home);
  }
  return std::nullopt;
}

// XDG base-directory variables count only when they hold an absolute path.
MaybePath absoluteVariable(const SystemEnvironment& env, std::string_view name) {
  auto value = env.variable(name);
  if (!value || value->empty() || value->front() != '/') {
    return std::nullopt;
  }
  return fs::path(*value);
}

// The variable wins over the default below the home. With no usable XDG_DATA_HOME and the home
// /home/u, the data folder is /home/u/.local/share.
MaybePath baseDir(const SystemEnvironment& env, std::string_view variable, const char* underHome) {
  if (auto path = absoluteVariable(env, variable)) {
    return path;
  }
  if (auto home = homeDir(env)) {
    return *home / underHome;
  }
  return std::nullopt;
}

MaybePath dataDir(const SystemEnvironment& env) { return baseDir(env, "XDG_DATA_HOME", ".local/share"); }
MaybePath configDir(const SystemEnvironment& env) { return baseDir(env, "XDG_CONFIG_HOME", ".config"); }
MaybePath cacheDir(const SystemEnvironment& env) { return baseDir(env, "XDG_CACHE_HOME", ".cache"); }

MaybePath executableDir(const SystemEnvironment& env) {
  if (auto path = absoluteVariable(env, "XDG_BIN_HOME")) {
    return path;
  }
  if (auto data = absoluteVariable(env, "XDG_DATA_HOME")) {
    // The bin folder is the data folder's sibling: /srv/share becomes /srv/share/../bin and then
    // /srv/bin. The normalising is lexical, so links are not followed.
    return (*data / ".." / "bin").lexically_normal();
  }
  if (auto home = homeDir(env)) {
    return *home / ".local/bin";
  }
  return std::nullopt;
}

// Reads XDG_{name}_DIR="$HOME/..." or an absolute value from user-dirs.dirs.
MaybePath userDirFromFile(const std::string& content, const std::string& key, const fs::path& home) {
  std::istringstream lines(content);
  std::string line;
  // Later lines overwrite this, so the last usable entry for the key wins, as it would if a shell
  // read the file.
  MaybePath found;
  while (std::getline(lines, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
      continue;
    }
    // The "=" is part of the comparison, so a longer name that merely begins with the key does not
    // match, nor does a line with a space before the sign.
    if (line.compare(start, key.size() + 1, key + "=") != 0) {
      continue;
    }
    std::string value = line.substr(start + key.size() + 1);
    if (value.size() < 2 || value.front() != '"') {
      continue;
    }
    // Text after the closing quote is ignored; a value without one is skipped.
    const auto close = value.find('"', 1);
    if (close == std::string::npos) {
      continue;
    }
    // For "$HOME/Music" in quotes the closing quote is at index 12, so 11 characters are kept.
    value = value.substr(1, close - 1);
    if (value == "$HOME" || value == "$HOME/") {
      found = home;
    } else if (value.rfind("$HOME/", 0) == 0) {
      // Cutting the six characters of "$HOME/" leaves a relative rest, which is appended to the
      // home: $HOME/Music becomes /home/u/Music. Other variables are not expanded; a value that
      // fits no branch leaves an earlier match in place.
      found = home / value.substr(6);
    } else if (!value.empty() && value.front() == '/') {
      found = fs::path(value);
    }
  }
  return found;
}

MaybePath userDir(const SystemEnvironment& env, const std::string& name) {
  const std::string key = "XDG_" + name + "_DIR";
  if (auto path = absoluteVariable(env, key)) {
    return path;
  }
  // The home is needed even when XDG_CONFIG_HOME locates the file, because entries may refer to
  // $HOME.
  const auto home = homeDir(env);
  const auto config = configDir(env);
  if (!home || !config) {
    return std::nullopt;
  }
  const auto content = env.readText(*config / "user-dirs.dirs");
  if (!content) {
    return std::nullopt;
  }
  return userDirFromFile(*content, key, *home);
}

// Passes a missing base through, so calls can be nested without a check between them.
MaybePath under(MaybePath base, const std::string& child) {
  if (!base) {
    return std::nullopt;
  }
  return *base / child;
}

MaybePath resolvePath(DirectoryKind kind, const SystemEnvironment& env, const std::string& identifier) {
  switch (kind) {
    case DirectoryKind::Audio:
      return userDir(env, "MUSIC");
    case DirectoryKind::Cache:
      return cacheDir(env);
    case DirectoryKind::Config:
      return configDir(env);
    case DirectoryKind::Data:
    case DirectoryKind::LocalData:
      return dataDir(env);
    case DirectoryKind::Document:
      return userDir(env, "DOCUMENTS");
    case DirectoryKind::Download:
      return userDir(env, "DOWNLOAD");
    case DirectoryKind::Picture:
      return userDir(env, "PICTURES");
    case DirectoryKind::Public:
      return userDir(env, "PUBLICSHARE");
    case DirectoryKind::Video:
      return userDir(env, "VIDEOS");
    // Resources are looked for beside the executable, so this fails when its path is unknown or
    // has no parent.
    case DirectoryKind::Resource: {
      const auto executable = env.executablePath();
      if (!executable || !executable->has_parent_path()) {
        return std::nullopt;
      }
      return executable->parent_path();
    }
    case DirectoryKind::Temp: {
      // TMPDIR is taken even when relative; unset or empty gives /tmp, so this kind always
      // resolves.
      if (auto tmp = env.variable("TMPDIR"); tmp && !tmp->empty()) {
        return fs::path(*tmp);
      }
      return fs::path("/tmp");
    }
    case DirectoryKind::AppConfig:
      return under(configDir(env), identifier);
    // Both kinds share one folder, for example /home/u/.local/share/app for the identifier "app".
    // The scope's $APPDATA comes from here, so a change moves what the page may access too.
    case DirectoryKind::AppData:
    case DirectoryKind::AppLocalData:
      return under(dataDir(env), identifier);
    case DirectoryKind::AppCache:
      return under(cacheDir(env), identifier);
    case DirectoryKind::AppLog:
      return under(under(dataDir(env), identifier), "logs");
    case DirectoryKind::Desktop:
      return userDir(env, "DESKTOP");
    case DirectoryKind::Executable:
      return executableDir(env);
    case DirectoryKind::Font:
      return under(dataDir(env), "fonts");
    case DirectoryKind::Home:
      return homeDir(env);
    case DirectoryKind::Runtime:
      return absoluteVariable(env, "XDG_RUNTIME_DIR");
    case DirectoryKind::Template:
      return userDir(env, "TEMPLATES");
  }
  // Every case returns, so only a value that no case names gets here.
  return std::nullopt;
}

}  // namespace

Result<std::string> resolveDirectory(DirectoryKind kind, const SystemEnvironment& environment,
                                     const std::string& identifier) {
  auto path = resolvePath(kind, environment, identifier);
  // The scope turns this failure into an empty folder, and patterns that name that folder are then
  // dropped.
  if (!path) {
    return fail(std::string(texts::kUnknownPath));
  }
  return path->string();
}

CommandOutcome resolveDirectoryCommand(const nlohmann::json& args, const SystemEnvironment& environment,
                                       const std::string& identifier) {
  const CommandArgs reader(kCommand, args);
  auto number = reader.requiredUnsigned("directory");
  if (!number) {
    return number.failure();
  }
  // Checked on the full unsigned value before the cast, so a number past either end, such as 24,
  // is refused with a message instead of becoming a kind that does not exist.
  if (*number < static_cast<std::uint64_t>(DirectoryKind::Audio) ||
      *number > static_cast<std::uint64_t>(DirectoryKind::Template)) {
    return fail(reader.invalid("directory", "invalid value: integer `" + std::to_string(*number) +
                                                "`, expected a directory kind from 1 to 23"));
  }

  auto path = resolveDirectory(static_cast<DirectoryKind>(*number), environment, identifier);
  if (!path) {
    return path.failure();
  }
  return *path;
}

}  // namespace zemo
