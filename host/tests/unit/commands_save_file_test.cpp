/*
 * Runs saveFileCommand against a fake panel and a fake file scope, so nothing appears on screen. A
 * test sets the fake's answer, passes JSON options, and then checks the command's result, the
 * request the panel received, or the paths the scope admitted. Sharing one scope with
 * existsCommand shows that a pick changes what later commands may reach.
 */
#include <gtest/gtest.h>

#include "commands/file_commands.hpp"
#include "commands/save_file_command.hpp"
#include "commands_test_support.hpp"

namespace zemo {
namespace {

using testing::FakeFileScope;
using testing::TempFolder;

// Stands in for the panel: it keeps the last request and returns the preset answer. An empty
// answer means the user cancelled; an empty `seen` means the panel was not opened.
class FakeSaveDialog final : public SaveDialog {
 public:
  std::optional<std::filesystem::path> answer;
  std::optional<SaveDialogRequest> seen;
  std::optional<std::filesystem::path> choose(const SaveDialogRequest& request) override {
    seen = request;
    return answer;
  }
};

nlohmann::json exportOptions(const std::string& defaultPath) {
  // The extra braces around the filter make `filters` a list holding one object, the shape the
  // command expects.
  return {{"options",
           {{"defaultPath", defaultPath},
            {"title", "Export"},
            {"filters", {{{"name", "ZEMO export files"}, {"extensions", {"txt"}}}}}}}};
}

class DialogsSaveFile : public ::testing::Test {
 protected:
  TempFolder folder;
  FakeFileScope scope;
  FakeSaveDialog dialog;
};

TEST_F(DialogsSaveFile, HandsTheTitleFiltersAndProposedNameToThePanel) {
  dialog.answer = folder.path() / "zemo-export.txt";
  const auto result = saveFileCommand(exportOptions("zemo-export.txt"), dialog, scope);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->json(), (folder.path() / "zemo-export.txt").string());
  ASSERT_TRUE(dialog.seen);
  EXPECT_EQ(dialog.seen->title, "Export");
  EXPECT_EQ(dialog.seen->proposedName, "zemo-export.txt");
  // A bare file name has no folder part, so the panel is given no starting folder.
  EXPECT_FALSE(dialog.seen->startFolder);
  ASSERT_EQ(dialog.seen->filters.size(), 1U);
  EXPECT_EQ(dialog.seen->filters[0].name, "ZEMO export files");
  EXPECT_EQ(dialog.seen->filters[0].extensions, std::vector<std::string>{"txt"});
}

TEST_F(DialogsSaveFile, DefaultPathGivesTheStartingFolderAndName) {
  testing::writeFile(folder.path() / "old.txt", "x");
  struct Case {
    std::string defaultPath;
    std::optional<std::filesystem::path> startFolder;
    std::optional<std::string> proposedName;
  };
  // A path splits into folder and name whether or not the file exists: old.txt is there, new.txt
  // is not. A path that is itself an existing folder gives a starting folder and no name.
  const std::vector<Case> cases = {
      {folder / "old.txt", folder.path(), "old.txt"},
      {folder / "new.txt", folder.path(), "new.txt"},
      {folder.path().string(), folder.path(), std::nullopt},
      {"plain.txt", std::nullopt, "plain.txt"},
  };
  // No answer is set, so these calls are all cancelled; the request is recorded before that and is
  // what counts here.
  for (const auto& c : cases) {
    (void)saveFileCommand(exportOptions(c.defaultPath), dialog, scope);
    ASSERT_TRUE(dialog.seen) << c.defaultPath;
    EXPECT_EQ(dialog.seen->startFolder, c.startFolder) << c.defaultPath;
    EXPECT_EQ(dialog.seen->proposedName, c.proposedName) << c.defaultPath;
  }
}

TEST_F(DialogsSaveFile, CancelledAnswersNullAndAdmitsNothing) {
  // The answer is left empty. Cancelling is a success with a null result, not an error.
  const auto result = saveFileCommand(exportOptions("zemo-export.txt"), dialog, scope);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->json().is_null());
  EXPECT_TRUE(scope.admitted().empty());
}

TEST_F(DialogsSaveFile, APickInAHiddenFolderBecomesReachable) {
  std::filesystem::create_directories(folder.path() / ".private");
  const auto picked = folder.path() / ".private" / "backup.txt";
  const nlohmann::json exists = {{"path", picked.string()}};
  // The refusal beforehand matters: without it, the success after the pick would prove nothing
  // about admission.
  ASSERT_FALSE(existsCommand(exists, scope).ok());

  dialog.answer = picked;
  ASSERT_TRUE(saveFileCommand(exportOptions("backup.txt"), dialog, scope).ok());
  const auto after = existsCommand(exists, scope);
  ASSERT_TRUE(after.ok()) << after.error();
  // Reachable does not mean present: the command hands back a path and creates no file.
  EXPECT_EQ(after->json(), false);
  // Only the picked file: its neighbours stay out of reach.
  EXPECT_FALSE(existsCommand({{"path", (folder.path() / ".private" / "other.txt").string()}}, scope).ok());
}

TEST_F(DialogsSaveFile, MalformedOptionsNeverOpenThePanel) {
  const std::string prefix = "invalid args ";
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nlohmann::json::object(),
       "invalid args `options` for command `dialogs.saveFile`: command dialogs.saveFile missing required key "
       "options"},
      {{{"options", {{"title", 5}}}},
       "invalid args `title` for command `dialogs.saveFile`: invalid type: integer `5`, expected a string"},
      {{{"options", {{"filters", "txt"}}}},
       "invalid args `filters` for command `dialogs.saveFile`: expected a list of filters"},
      {{{"options", {{"filters", {{{"name", "x"}, {"extensions", {1}}}}}}}},
       "invalid args `extensions` for command `dialogs.saveFile`: expected a list of texts"},
  };
  for (const auto& [args, text] : cases) {
    const auto result = saveFileCommand(args, dialog, scope);
    ASSERT_FALSE(result.ok()) << args.dump();
    EXPECT_EQ(result.error(), text);
  }
  // One check after the loop covers the four cases, since a single call to the panel would have
  // left `seen` filled.
  EXPECT_FALSE(dialog.seen);
}

}  // namespace
}  // namespace zemo
