/*
 * Tests the file commands on real temporary folders with a fake access scope. Each command takes
 * JSON arguments, turns the path or file URL into a checked path, asks the scope, and only then
 * touches the disk; the outcome is JSON, raw bytes or an error text. Removal works in two steps, a
 * checked preparation and a run, which a helper joins. The tests compare the full error texts in
 * most cases and then look at the disk, because a refused command must also leave it unchanged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "commands/file_commands.hpp"
#include "commands/remove_path.hpp"
#include "commands_test_support.hpp"

namespace zemo {
namespace {

using testing::FakeFileScope;
using testing::modeOf;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// The nested braces make a JSON object with one member, not a list.
nlohmann::json pathArgs(const std::string& path) { return {{"path", path}}; }

// Copies by iterator range, so zero bytes are kept. Call it only after checking that the result
// holds bytes.
std::string bytesAsText(const CommandOutcome& result) {
  return std::string(result->rawBytes().begin(), result->rawBytes().end());
}

// files.remove as the registry runs it, checked and removed at once.
CommandOutcome removeNow(const nlohmann::json& args, const FileScope& scope) {
  // The queue is declared first, so it outlives the prepared removal that was given it. A refusal
  // during preparation becomes the outcome, and nothing is run.
  PathWriteQueue queue;
  auto prepared = prepareRemove(args, scope, queue);
  return prepared ? prepared->run() : CommandOutcome(prepared.failure());
}

// Each test gets a fresh folder and scope. The scope used here refuses paths with a hidden
// component, meaning a name that starts with a dot.
class FilesCommands : public ::testing::Test {
 protected:
  TempFolder folder;
  FakeFileScope scope;
};

TEST_F(FilesCommands, ReadAnswersTheBytesUndecoded) {
  // The length of 11 is given explicitly because the text contains a zero byte: 8 bytes of JSON
  // and newline, then ff, 00 and "z". The ff byte is not valid UTF-8, so decoding the content
  // would change it or fail.
  const std::string content("{\"a\":1}\n\xff\x00z", 11);
  writeFile(folder.path() / "secrets.txt", content);
  const auto result = readTextFileCommand(pathArgs(folder / "secrets.txt"), scope);
  ASSERT_TRUE(result.ok() && result->isBytes()) << result.error();
  EXPECT_EQ(bytesAsText(result), content);
}

TEST_F(FilesCommands, ReadAnswersEveryByteAroundItsBufferSizes) {
  // Around the first read's room (the file's size plus one) and the growth step, and a data file's size.
  for (const std::size_t size : {std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                                 std::size_t{10'000'003}}) {
    std::string content(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
      // The shifted term changes every 4096 bytes, so blocks do not repeat: byte 0 is 0, while
      // byte 4096 is 28672 + 1, which is 1 after masking. A block read twice or put in the wrong
      // place is noticed.
      content[index] = static_cast<char>((index * 7 + (index >> 12)) & 0xff);
    }
    writeFile(folder.path() / "sized.bin", content);
    const auto result = readTextFileCommand(pathArgs(folder / "sized.bin"), scope);
    ASSERT_TRUE(result.ok() && result->isBytes()) << result.error();
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing ten million bytes; the
    // sizes are shown instead.
    EXPECT_TRUE(bytesAsText(result) == content)
        << size << " bytes written, " << result->rawBytes().size() << " read";
  }
}

TEST_F(FilesCommands, ReadOfAnEmptyFileAnswersZeroBytes) {
  writeFile(folder.path() / "empty.txt", "");
  const auto result = readTextFileCommand(pathArgs(folder / "empty.txt"), scope);
  ASSERT_TRUE(result.ok() && result->isBytes()) << result.error();
  EXPECT_TRUE(result->rawBytes().empty());
}

TEST_F(FilesCommands, AcceptsFileUrls) {
  writeFile(folder.path() / "a b.txt", "x");
  // "%20" must be decoded to reach the file with a space in its name. The second call shows that
  // the host "localhost" is accepted like an empty one.
  const auto result = readTextFileCommand(pathArgs("file://" + folder.path().string() + "/a%20b.txt"), scope);
  ASSERT_TRUE(result.ok() && result->isBytes()) << result.error();
  EXPECT_EQ(bytesAsText(result), "x");
  EXPECT_EQ(
      existsCommand(pathArgs("file://localhost" + folder.path().string() + "/a%20b.txt"), scope)->json(),
      true);
}

TEST_F(FilesCommands, ExistsFollowsLinksAndAnswersFalseForMissing) {
  writeFile(folder.path() / "real.txt", "x");
  std::filesystem::create_symlink(folder.path() / "real.txt", folder.path() / "link");
  std::filesystem::create_symlink(folder.path() / "gone.txt", folder.path() / "dangling");
  EXPECT_EQ(existsCommand(pathArgs(folder / "link"), scope)->json(), true);
  EXPECT_EQ(existsCommand(pathArgs(folder / "missing.txt"), scope)->json(), false);
  // The link itself exists, but the question is about its target, so a dangling link counts as
  // absent.
  EXPECT_EQ(existsCommand(pathArgs(folder / "dangling"), scope)->json(), false);
}

// "Absent" is an answer only when the system says so; anything else it says is "cannot tell", and the page
// must not take that for a first run.
TEST_F(FilesCommands, ExistsRejectsWhenItCannotTell) {
  writeFile(folder.path() / "file.txt", "x");
  // The two links point at each other. Creating a link does not require its target to exist, so
  // the loop can be built in either order.
  std::filesystem::create_symlink(folder.path() / "loop-b", folder.path() / "loop-a");
  std::filesystem::create_symlink(folder.path() / "loop-a", folder.path() / "loop-b");
  // Below a file there is nothing: absent, not an error.
  EXPECT_EQ(existsCommand(pathArgs(folder / "file.txt/child"), scope)->json(), false);
  EXPECT_EQ(existsCommand(pathArgs(folder / "missing/child"), scope)->json(), false);

  const auto looped = existsCommand(pathArgs(folder / "loop-a"), scope);
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error(), "failed to check whether a file exists at path: " + folder / "loop-a" +
                                " with error: Too many levels of symbolic links");
  // 300 characters is over the usual limit of 255 for one name, so the system reports an error and
  // not a missing file.
  const std::string longName(300, 'n');
  const auto tooLong = existsCommand(pathArgs(folder / longName), scope);
  ASSERT_FALSE(tooLong.ok());
  EXPECT_NE(tooLong.error().find("File name too long"), std::string::npos) << tooLong.error();
}

// A storage folder the user cannot read (mode 000) is "cannot tell", never "absent". Root reads every folder,
// so as root (CI) the check runs in a child that has become a normal user.
TEST_F(FilesCommands, ExistsRejectsBelowAnUnreadableFolder) {
  std::filesystem::create_directory(folder.path() / "locked");
  writeFile(folder.path() / "locked" / "encrypt.txt", "w");
  std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::none);
  // Opens the outer folder to other accounts. Otherwise the nobody account could be stopped there,
  // and the test would not show what the locked folder does.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const std::string expected =
      "failed to check whether a file exists at path: " + folder / "locked/encrypt.txt" +
      " with error: Permission denied";
  // Returns one boolean because the check may run in a child process, from which only a simple
  // answer comes back.
  auto rejected = [&] {
    const auto result = existsCommand(pathArgs(folder / "locked/encrypt.txt"), scope);
    return !result.ok() && result.error() == expected;
  };
  const auto answer = ::geteuid() == 0 ? testing::asNobody(rejected) : std::optional<bool>(rejected());
  // Restores access before the assertions, which may leave the test early; the temporary folder
  // could otherwise not be cleaned up by a normal user.
  std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::owner_all);
  ASSERT_TRUE(answer.has_value()) << "could not run the check as the nobody account";
  EXPECT_TRUE(*answer) << "expected: " << expected;
}

// A pipe or device in place of a data file is refused at once; reading one would wait for a writer forever.
TEST_F(FilesCommands, ReadRefusesAnythingButARegularFile) {
  ASSERT_EQ(::mkfifo((folder.path() / "fifo.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.path() / "folder.txt");
  for (const std::string& name : {std::string("fifo.txt"), std::string("folder.txt")}) {
    // The read runs on its own thread so that a blocked one can be timed. The lambda captures by
    // reference, so the future must finish before this iteration ends.
    auto pending =
        std::async(std::launch::async, [&] { return readTextFileCommand(pathArgs(folder / name), scope); });
    if (pending.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      // Let the blocked read go (a writer opens and closes at once), so the test fails instead of hanging.
      testing::UniqueFd(::open((folder.path() / name).c_str(), O_WRONLY | O_NONBLOCK)).reset();
      ADD_FAILURE() << name << ": the read waited for a writer";
      // Waits for the released read to end before the loop moves on and its captured name goes
      // away.
      pending.wait();
      continue;
    }
    const auto result = pending.get();
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(),
              "failed to open file at path: " + folder / name + " with error: not a regular file");
  }
  // A character device is refused as well, although reading it would end at once.
  EXPECT_FALSE(readTextFileCommand(pathArgs("/dev/null"), scope).ok());
}

TEST_F(FilesCommands, CreateDirectoryRecursiveMakesEveryMissingFolderPrivate) {
  const auto deep = folder.path() / "a" / "b" / "c";
  const auto result =
      createDirectoryCommand({{"path", deep.string()}, {"options", {{"recursive", true}}}}, scope);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  // The intermediate folder is checked as well as the last one: a private leaf below a readable
  // parent would still show its name.
  EXPECT_EQ(modeOf(folder.path() / "a"), 0700);
  EXPECT_EQ(modeOf(deep), 0700);
  // An existing folder is success when recursive.
  EXPECT_TRUE(
      createDirectoryCommand({{"path", deep.string()}, {"options", {{"recursive", true}}}}, scope).ok());
}

TEST_F(FilesCommands, CreateDirectoryHonoursAnExplicitMode) {
  // A fixed mask keeps the result independent of the account running the test. 0755 has no bits in
  // common with 022, so the requested mode survives whole.
  const auto old = ::umask(022);
  const auto result =
      createDirectoryCommand({{"path", folder / "shared"}, {"options", {{"mode", 0755}}}}, scope);
  ::umask(old);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(modeOf(folder.path() / "shared"), 0755);
}

TEST_F(FilesCommands, RemoveTakesFilesLinksEmptyFoldersAndTreesWhenAsked) {
  writeFile(folder.path() / "f.txt", "x");
  std::filesystem::create_directories(folder.path() / "tree" / "inner");
  writeFile(folder.path() / "tree" / "inner" / "g.txt", "y");
  std::filesystem::create_directory(folder.path() / "empty");
  std::filesystem::create_directory(folder.path() / "kept");
  writeFile(folder.path() / "kept" / "k.txt", "k");
  // The link leads to a folder with content, so following it during the recursive removal would
  // delete k.txt.
  std::filesystem::create_directory_symlink(folder.path() / "kept", folder.path() / "to-kept");

  // A file and an empty folder need no recursive option; only the tree with content does.
  EXPECT_TRUE(removeNow(pathArgs(folder / "f.txt"), scope).ok());
  EXPECT_TRUE(removeNow(pathArgs(folder / "empty"), scope).ok());
  EXPECT_TRUE(removeNow({{"path", folder / "tree"}, {"options", {{"recursive", true}}}}, scope).ok());
  // Removing a link to a folder removes the link, never what it points at.
  EXPECT_TRUE(removeNow({{"path", folder / "to-kept"}, {"options", {{"recursive", true}}}}, scope).ok());

  EXPECT_FALSE(std::filesystem::exists(folder.path() / "f.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "empty"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "tree"));
  // is_symlink looks at the link itself. exists would follow a remaining link to the folder.
  EXPECT_FALSE(std::filesystem::is_symlink(folder.path() / "to-kept"));
  EXPECT_EQ(readFile(folder.path() / "kept" / "k.txt"), "k");
}

// Every failure text of the files commands, with the system's own error.
// A recursive removal judges every path in the tree as a removal of that path alone would be judged: one the
// scope refuses (a hidden .ssh folder in a visible one) stops it before anything goes.
TEST_F(FilesCommands, RecursiveRemoveRemovesNothingWhenTheScopeRefusesADescendant) {
  std::filesystem::create_directories(folder.path() / "home" / ".ssh");
  writeFile(folder.path() / "home" / ".ssh" / "id_ed25519", "private");
  writeFile(folder.path() / "home" / "a.txt", "a");
  std::filesystem::create_directories(folder.path() / "home" / "docs");
  writeFile(folder.path() / "home" / "docs" / ".hidden-note", "n");

  const auto result = removeNow({{"path", folder / "home"}, {"options", {{"recursive", true}}}}, scope);
  ASSERT_FALSE(result.ok());
  // Either refused path may be met first, because the order of a folder's entries is not fixed.
  const bool namesADescendant = result.error() == "forbidden path: " + folder / "home/.ssh" ||
                                result.error() == "forbidden path: " + folder / "home/docs/.hidden-note";
  EXPECT_TRUE(namesADescendant) << result.error();
  EXPECT_EQ(readFile(folder.path() / "home" / ".ssh" / "id_ed25519"), "private");
  // This file would be allowed on its own. That it survives shows the whole tree is judged before
  // the first removal, not entry by entry while deleting.
  EXPECT_EQ(readFile(folder.path() / "home" / "a.txt"), "a");
  EXPECT_EQ(readFile(folder.path() / "home" / "docs" / ".hidden-note"), "n");
}

// Links inside the tree go, what they point at stays: a link to a folder outside is not a way out.
TEST_F(FilesCommands, RecursiveRemoveFollowsNoLinkInsideTheTree) {
  std::filesystem::create_directories(folder.path() / "outside");
  writeFile(folder.path() / "outside" / "keep.txt", "keep");
  std::filesystem::create_directories(folder.path() / "tree" / "deep");
  writeFile(folder.path() / "tree" / "deep" / "x.txt", "x");
  // One link to a folder and one to a file, at different depths, since a tree walk may treat the
  // two kinds differently.
  std::filesystem::create_directory_symlink(folder.path() / "outside",
                                            folder.path() / "tree" / "deep" / "out");
  std::filesystem::create_symlink(folder.path() / "outside" / "keep.txt",
                                  folder.path() / "tree" / "file-link");

  const auto result = removeNow({{"path", folder / "tree"}, {"options", {{"recursive", true}}}}, scope);
  ASSERT_TRUE(result.ok()) << result.error();
  // symlink_status does not follow links, so anything still present under this name would be seen.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.path() / "tree")));
  EXPECT_EQ(readFile(folder.path() / "outside" / "keep.txt"), "keep");
}

TEST_F(FilesCommands, FailuresCarryTheirTexts) {
  std::filesystem::create_directory(folder.path() / "full");
  // The file inside makes a removal without the recursive option fail with "Directory not empty".
  writeFile(folder.path() / "full" / "x.txt", "x");
  writeFile(folder.path() / "plain.txt", "x");
  const std::string missing = folder / "missing";
  struct Case {
    CommandOutcome result;
    std::string text;
  };
  // The commands run while this list is being built, in the order written; the loop below only
  // compares the stored outcomes. A missing path fails at the metadata step, before a removal is
  // tried, so its text differs from that of the folder with content.
  const std::vector<Case> cases = {
      {createDirectoryCommand(pathArgs(folder / "missing/child"), scope),
       "failed to create directory at path: " + missing + "/child with error: No such file or directory"},
      {createDirectoryCommand(pathArgs(folder / "full"), scope),
       "failed to create directory at path: " + folder / "full" + " with error: File exists"},
      {createDirectoryCommand({{"path", folder / "plain.txt/sub"}, {"options", {{"recursive", true}}}},
                              scope),
       "failed to create directory at path: " + folder / "plain.txt/sub" + " with error: Not a directory"},
      {readTextFileCommand(pathArgs(missing), scope),
       "failed to open file at path: " + missing + " with error: No such file or directory"},
      {readTextFileCommand(pathArgs(folder / "full"), scope),
       "failed to open file at path: " + folder / "full" + " with error: not a regular file"},
      {removeNow(pathArgs(missing), scope),
       "failed to get metadata of path: " + missing + " with error: No such file or directory"},
      {removeNow(pathArgs(folder / "full"), scope),
       "failed to remove path: " + folder / "full" + " with error: Directory not empty"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.text;
    EXPECT_EQ(c.result.error(), c.text);
  }
  // The failed removal must not have emptied the folder before it gave up.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "full" / "x.txt"));
}

TEST_F(FilesCommands, RefusalsComeBeforeAnySystemCall) {
  std::filesystem::create_directories(folder.path() / ".hidden");
  writeFile(folder.path() / ".hidden" / "secret.txt", "s");
  // The link's own name is visible, so a scope check on the written path alone would let it
  // through.
  std::filesystem::create_directory_symlink(folder.path() / ".hidden", folder.path() / "visible-link");
  const std::string traversal = "cannot traverse directory, rewrite the path without the use of `../`";
  struct Case {
    CommandOutcome result;
    std::string text;
  };
  // An existing and a missing hidden file get the same refusal, so the answer does not reveal
  // which one is there. Parent steps are refused with their own text, also when written as
  // "%2e%2e", so the URL has to be decoded before that check. The error repeats the path as it was
  // requested, not the target a link leads to.
  const std::vector<Case> cases = {
      {existsCommand(pathArgs(folder / ".hidden/secret.txt"), scope),
       "forbidden path: " + folder / ".hidden/secret.txt"},
      {existsCommand(pathArgs(folder / ".hidden/missing.txt"), scope),
       "forbidden path: " + folder / ".hidden/missing.txt"},
      // The scope sees the canonical path, so a visible link into a hidden folder is refused too.
      {readTextFileCommand(pathArgs(folder / "visible-link/secret.txt"), scope),
       "forbidden path: " + folder / "visible-link/secret.txt"},
      {removeNow({{"path", folder / ".hidden"}, {"options", {{"recursive", true}}}}, scope),
       "forbidden path: " + folder / ".hidden"},
      {createDirectoryCommand(pathArgs(folder / ".hidden/new"), scope),
       "forbidden path: " + folder / ".hidden/new"},
      {readTextFileCommand(pathArgs(folder / "x/../.hidden/secret.txt"), scope), traversal},
      {removeNow(pathArgs("file://" + folder.path().string() + "/%2e%2e/etc"), scope), traversal},
      {existsCommand(pathArgs(".."), scope), traversal},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.text;
    EXPECT_EQ(c.result.error(), c.text);
  }
  // The list includes a recursive removal of this folder, so its content shows that the refusal
  // came first.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / ".hidden" / "secret.txt"));
}

TEST_F(FilesCommands, MalformedArgumentsAreRefusedAndChangeNothing) {
  // Nothing creates this path beforehand, so its absence at the end shows that bad options stopped
  // the command before the folder was made.
  const auto target = folder / "made";
  struct Case {
    CommandOutcome result;
    std::string text;
  };
  // Both text cases are invalid UTF-8 but are caught at different points: a lone c3 byte is
  // already wrong in the JSON string, while "%ff" becomes wrong only after URL decoding. The
  // embedded zero byte must be refused because system calls end a path there, so the path checked
  // and the path used would differ.
  const std::vector<Case> cases = {
      {existsCommand(nlohmann::json::object(), scope),
       "invalid args `path` for command `files.exists`: command files.exists missing required key path"},
      {readTextFileCommand({{"path", 7}}, scope),
       "invalid args `path` for command `files.readTextFile`: invalid type: integer `7`, expected a string"},
      {createDirectoryCommand({{"path", target}, {"options", {{"recursive", "yes"}}}}, scope),
       "invalid args `recursive` for command `files.createDirectory`: invalid type: string, expected a "
       "boolean"},
      {createDirectoryCommand({{"path", target}, {"options", {{"mode", -1}}}}, scope),
       "invalid args `mode` for command `files.createDirectory`: invalid type: integer `-1`, expected a "
       "non-negative "
       "integer"},
      {createDirectoryCommand({{"path", target}, {"options", 3}}, scope),
       "invalid args `options` for command `files.createDirectory`: invalid type: integer `3`, expected a "
       "map"},
      {removeNow({{"path", target}, {"options", {{"recursive", 1}}}}, scope),
       "invalid args `recursive` for command `files.remove`: invalid type: integer `1`, expected a boolean"},
      {existsCommand({{"path", target + "\xc3"}}, scope),
       "invalid args `path` for command `files.exists`: text is not valid UTF-8"},
      {existsCommand({{"path", "file://" + folder.path().string() + "/%ff"}}, scope),
       "invalid args `path` for command `files.exists`: path is not a valid UTF-8"},
      {existsCommand({{"path", "file://remote.example/etc/passwd"}}, scope),
       "invalid args `path` for command `files.exists`: the file URL names no local file"},
      {existsCommand({{"path", target + std::string(1, '\0') + "x"}}, scope),
       "invalid args `path` for command `files.exists`: path contains a NUL character"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.text;
    EXPECT_EQ(c.result.error(), c.text);
  }
  // Three of the cases ask for this folder with a malformed option, and none may fall back to a
  // default and create it.
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace zemo
