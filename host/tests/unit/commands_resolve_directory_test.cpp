/*
 * Checks how a numbered directory kind is turned into a path from environment variables, the
 * user-dirs.dirs file, the account's home and the executable's location. A fake environment
 * supplies all of these from memory. One table runs each kind against two setups, a bare home and
 * one with XDG variables set, and separate tests cover the fallbacks. The remaining tests go
 * through the command, which adds argument checks and error texts.
 */
#include <gtest/gtest.h>

#include <map>

#include "commands/resolve_directory.hpp"

namespace zemo {
namespace {

constexpr const char* kIdentifier = "com.example.quorix.macos";

class FakeEnvironment final : public SystemEnvironment {
 public:
  // The transparent comparator lets find() take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> variables;
  std::optional<std::string> account;
  std::map<std::filesystem::path, std::string> files;
  std::optional<std::filesystem::path> executable;

  // A variable set to an empty string is returned as an empty value, not as missing, so treating
  // it as unset is left to the resolver.
  std::optional<std::string> variable(std::string_view name) const override {
    const auto found = variables.find(name);
    if (found == variables.end()) {
      return std::nullopt;
    }
    return found->second;
  }
  std::optional<std::string> accountHome() const override { return account; }
  std::optional<std::string> readText(const std::filesystem::path& file) const override {
    const auto found = files.find(file);
    if (found == files.end()) {
      return std::nullopt;
    }
    return found->second;
  }
  std::optional<std::filesystem::path> executablePath() const override { return executable; }
};

// A setup with HOME but no XDG variables, so the resolver has to use its defaults below /home/u.
// The user-dirs.dirs text opens with a comment line and mixes $HOME entries with one absolute
// path, "/srv/music", so both forms are read.
FakeEnvironment homeOnly() {
  FakeEnvironment env;
  env.variables["HOME"] = "/home/u";
  env.executable = "/opt/zemo/bin/zemo";
  env.files["/home/u/.config/user-dirs.dirs"] =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\nXDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"/srv/music\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  return env;
}

// Builds on the bare setup and moves the base folders elsewhere. Because XDG_CONFIG_HOME now
// points to /xdg/config, the user-dirs.dirs there is read instead of the one in /home/u/.config.
// It names the documents folder alone, which is why music, pictures and similar kinds have no
// answer in this setup.
FakeEnvironment withXdgVariables() {
  FakeEnvironment env = homeOnly();
  env.variables["XDG_DATA_HOME"] = "/xdg/data";
  env.variables["XDG_CONFIG_HOME"] = "/xdg/config";
  env.variables["XDG_CACHE_HOME"] = "/xdg/cache";
  env.variables["XDG_RUNTIME_DIR"] = "/run/user/1000";
  env.variables["TMPDIR"] = "/var/tmp";
  env.variables["XDG_DOWNLOAD_DIR"] = "/elsewhere/dl";
  env.files["/xdg/config/user-dirs.dirs"] = "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  return env;
}

// Expected results for one kind in the two setups; an empty optional means that the resolver must
// fail.
struct DirectoryCase {
  int kind;
  std::optional<std::string> homeOnly;
  std::optional<std::string> withXdg;
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << "kind " << c.kind; }

// What the resolver found, or nothing when it failed (its failure text is checked on its own below).
std::optional<std::string> found(const Result<std::string>& resolved) {
  return resolved ? std::optional<std::string>(*resolved) : std::nullopt;
}

class ResolveDirectory : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(ResolveDirectory, FollowsTheXdgRules) {
  const auto& c = GetParam();
  // The number is cast straight to DirectoryKind, so the table also pins the numeric values that
  // callers send. Renumbering the enum would break these cases.
  EXPECT_EQ(found(resolveDirectory(static_cast<DirectoryKind>(c.kind), homeOnly(), kIdentifier)), c.homeOnly)
      << c.kind;
  EXPECT_EQ(found(resolveDirectory(static_cast<DirectoryKind>(c.kind), withXdgVariables(), kIdentifier)),
            c.withXdg)
      << c.kind;
}

using S = std::string;
const auto kNone = std::nullopt;

// Kind 7 takes its second answer from the XDG_DOWNLOAD_DIR variable, as the file in that setup has
// no such entry. Kind 19 lies beside the data folder, not in it: /xdg/data leads to /xdg/bin, just
// as /home/u/.local/share leads to /home/u/.local/bin. Kind 22 has no default, so it fails without
// XDG_RUNTIME_DIR, whereas kind 12 falls back to /tmp when TMPDIR is unset.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, ResolveDirectory,
    ::testing::Values(
        DirectoryCase{1, S("/srv/music"), kNone}, DirectoryCase{2, S("/home/u/.cache"), S("/xdg/cache")},
        DirectoryCase{3, S("/home/u/.config"), S("/xdg/config")},
        DirectoryCase{4, S("/home/u/.local/share"), S("/xdg/data")},
        DirectoryCase{5, S("/home/u/.local/share"), S("/xdg/data")},
        DirectoryCase{6, S("/home/u/Documents"), S("/home/u/Docs")},
        DirectoryCase{7, S("/home/u/Downloads"), S("/elsewhere/dl")},
        DirectoryCase{8, S("/home/u/Pictures"), kNone}, DirectoryCase{9, S("/home/u/Public"), kNone},
        DirectoryCase{10, S("/home/u/Videos"), kNone},
        DirectoryCase{11, S("/opt/zemo/bin"), S("/opt/zemo/bin")},
        DirectoryCase{12, S("/tmp"), S("/var/tmp")},
        DirectoryCase{13, S("/home/u/.config/com.example.quorix.macos"),
                      S("/xdg/config/com.example.quorix.macos")},
        DirectoryCase{14, S("/home/u/.local/share/com.example.quorix.macos"),
                      S("/xdg/data/com.example.quorix.macos")},
        DirectoryCase{15, S("/home/u/.local/share/com.example.quorix.macos"),
                      S("/xdg/data/com.example.quorix.macos")},
        DirectoryCase{16, S("/home/u/.cache/com.example.quorix.macos"),
                      S("/xdg/cache/com.example.quorix.macos")},
        DirectoryCase{17, S("/home/u/.local/share/com.example.quorix.macos/logs"),
                      S("/xdg/data/com.example.quorix.macos/logs")},
        DirectoryCase{18, S("/home/u/Desktop"), kNone},
        DirectoryCase{19, S("/home/u/.local/bin"), S("/xdg/bin")},
        DirectoryCase{20, S("/home/u/.local/share/fonts"), S("/xdg/data/fonts")},
        DirectoryCase{21, S("/home/u"), S("/home/u")}, DirectoryCase{22, kNone, S("/run/user/1000")},
        DirectoryCase{23, S("/home/u/Templates"), kNone}));

// A relative value is treated as if it were unset: the answer is the default below HOME, not a
// path built from "relative/data".
TEST(ResolveDirectoryRules, RelativeXdgValuesAreIgnored) {
  FakeEnvironment env = homeOnly();
  env.variables["XDG_DATA_HOME"] = "relative/data";
  EXPECT_EQ(found(resolveDirectory(DirectoryKind::AppData, env, kIdentifier)),
            "/home/u/.local/share/com.example.quorix.macos");
}

// The environment starts with no variables, so HOME is missing altogether and the account's home
// is the one source left.
TEST(ResolveDirectoryRules, TheAccountHomeStandsInForAnUnsetHome) {
  FakeEnvironment env;
  env.account = "/var/lib/someone";
  EXPECT_EQ(found(resolveDirectory(DirectoryKind::Home, env, kIdentifier)), "/var/lib/someone");
}

// An empty HOME counts as no home, and no account home is set either, so nothing remains to build
// the path from.
TEST(ResolveDirectoryCommand, WithoutAHomeAnswersUnknownPath) {
  FakeEnvironment env;
  env.variables["HOME"] = "";
  const auto result = resolveDirectoryCommand({{"directory", 14}}, env, kIdentifier);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "unknown path");
}

TEST(ResolveDirectoryCommand, AnswersTheAppDataFolder) {
  const auto result = resolveDirectoryCommand({{"directory", 14}}, homeOnly(), kIdentifier);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->json(), "/home/u/.local/share/com.example.quorix.macos");
}

// Separates wrong types from wrong values: -1 and 1.5 are refused as not being non-negative
// integers, while 0 and 24 are integers just outside the range 1 to 23. The string "14" is refused
// and not converted, although the number 14 is a valid kind.
TEST(ResolveDirectoryCommand, RefusesMalformedKinds) {
  // The same opening is expected for each case, even when the key is missing, so the table lists
  // just the reasons.
  const std::string prefix = "invalid args `directory` for command `paths.resolveDirectory`: ";
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nlohmann::json::object(), "command paths.resolveDirectory missing required key directory"},
      {{{"directory", "14"}}, "invalid type: string, expected a non-negative integer"},
      {{{"directory", -1}}, "invalid type: integer `-1`, expected a non-negative integer"},
      {{{"directory", 1.5}}, "invalid type: floating point `1.5`, expected a non-negative integer"},
      {{{"directory", 0}}, "invalid value: integer `0`, expected a directory kind from 1 to 23"},
      {{{"directory", 24}}, "invalid value: integer `24`, expected a directory kind from 1 to 23"},
  };
  for (const auto& [args, reason] : cases) {
    const auto result = resolveDirectoryCommand(args, homeOnly(), kIdentifier);
    ASSERT_FALSE(result.ok()) << args.dump();
    EXPECT_EQ(result.error(), prefix + reason);
  }
}

}  // namespace
}  // namespace zemo
