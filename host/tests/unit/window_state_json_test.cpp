/*
 * Covers the saved window states as text and as a file. The text tests fix the exact output, read
 * it back, accept a second array form and refuse damaged input with a reason. The file tests store
 * and load under a fresh folder for each test and check permissions, replacement and failures. One
 * sample state and its expected text are shared by both halves, so a change to the format shows up
 * in both.
 */
#include "window_state/window_state_json.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "window_state/window_state_file.hpp"

namespace zemo {
namespace {

// The state that kMainFile spells out. Fields not set here keep their defaults, which must match
// the last four members of that text.
SavedWindowState mainAt2048x1600() {
  SavedWindowState state;
  state.width = 2048;
  state.height = 1600;
  state.x = 160;
  state.y = 90;
  state.prevX = 160;
  state.prevY = 90;
  return state;
}

// The exact bytes expected: two spaces per level, a fixed order of members and no newline at the
// end.
constexpr std::string_view kMainFile =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 2048,\n"
    "    \"height\": 1600,\n"
    "    \"x\": 160,\n"
    "    \"y\": 90,\n"
    "    \"prev_x\": 160,\n"
    "    \"prev_y\": 90,\n"
    "    \"maximized\": false,\n"
    "    \"visible\": true,\n"
    "    \"decorated\": true,\n"
    "    \"fullscreen\": false\n"
    "  }\n"
    "}";

TEST(WindowStateText, IsWrittenExactly) {
  EXPECT_EQ(serializeWindowStates({{"main", mainAt2048x1600()}}), kMainFile);
  EXPECT_EQ(serializeWindowStates({}), "{}");
}

TEST(WindowStateText, ReadsBackWhatItWrites) {
  // The limits of the 32-bit ranges: 4294967295 is the largest unsigned value, 2147483647 the
  // largest signed one. The smallest signed one is written as a subtraction because 2147483648
  // alone does not fit an int.
  SavedWindowState odd{4294967295U, 1, -2147483647 - 1, 2147483647, -5, 7, true, false, false, true};
  const WindowStateMap states{{"main", mainAt2048x1600()}, {"other", odd}};
  auto read = parseWindowStates(serializeWindowStates(states));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, states);
}

// The array holds the ten values without names, in the order in which the object form is written.
// The unknown "zoom" changes nothing, so both entries give the same state.
TEST(WindowStateText, ReadsTheArrayFormAndIgnoresUnknownMembers) {
  auto read = parseWindowStates(R"({"main": [2048, 1600, 160, 90, 160, 90, false, true, true, false],
    "second": {"width": 2048, "height": 1600, "x": 160, "y": 90, "prev_x": 160, "prev_y": 90,
               "maximized": false, "visible": true, "decorated": true, "fullscreen": false, "zoom": 3}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (WindowStateMap{{"main", mainAt2048x1600()}, {"second", mainAt2048x1600()}}));
}

// A text that must be refused, with the part of the message that tells the cause. Comparing only a
// part leaves the rest of the wording free.
struct Refusal {
  std::string name;
  std::string text;
  std::string reason;  // a part of the failure text
};

class WindowStateRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(WindowStateRefusals, RefuseTheWholeFile) {
  auto read = parseWindowStates(GetParam().text);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find(GetParam().reason), std::string::npos) << read.error();
}

// `main` is complete; each case breaks one thing of it (or of the document).
std::string withMember(std::string_view member, std::string_view value) {
  // The complete "ok" entry comes first, so a parser that kept the good entries and skipped the
  // broken one would fail these cases.
  std::string text = R"({"ok": [1, 1, 0, 0, 0, 0, false, true, true, false], "main": {)";
  for (auto [name, fallback] : {std::pair{"width", "2048"},
                                {"height", "1600"},
                                {"x", "160"},
                                {"y", "90"},
                                {"prev_x", "160"},
                                {"prev_y", "90"},
                                {"maximized", "false"},
                                {"visible", "true"},
                                {"decorated", "true"},
                                {"fullscreen", "false"}}) {
    // An empty value means the member is left out altogether: withMember("prev_x", "") goes from
    // "y" straight to "prev_y".
    if (name == member && value.empty()) {
      continue;
    }
    // The text ends in '{' only before the first member. Testing that instead of a counter keeps
    // the commas right even if the first member is the one left out.
    text += std::string(text.back() == '{' ? "" : ", ") + "\"" + name +
            "\": " + std::string(name == member ? value : fallback);
  }
  return text + "}}";
}

// The numbers lie just outside their ranges: 4294967296 is one above the unsigned limit,
// -2147483649 and 2147483648 are one beyond the signed ones. In the last row the seventh value is
// 7 where `maximized` is expected. The short array has six numbers and three booleans, hence
// "found 9".
INSTANTIATE_TEST_SUITE_P(
    Table, WindowStateRefusals,
    ::testing::Values(
        Refusal{"NotJson", "{\"main\": {", "not valid JSON"}, Refusal{"Empty", "", "not valid JSON"},
        Refusal{"NotAnObject", "[1, 2]", "does not hold an object"},
        Refusal{"StateNotAnObject", R"({"main": 5})", "neither an object nor an array"},
        Refusal{"MissingPrevX", withMember("prev_x", ""), "`prev_x` is missing"},
        Refusal{"MissingFullscreen", withMember("fullscreen", ""), "`fullscreen` is missing"},
        Refusal{"WidthAsText", withMember("width", "\"2048\""), "`width` is not an integer"},
        Refusal{"WidthFractional", withMember("width", "2048.5"), "`width` is not an integer"},
        Refusal{"WidthNegative", withMember("width", "-1"), "`width` is out of range"},
        Refusal{"HeightAbove32Bits", withMember("height", "4294967296"), "`height` is out of range"},
        Refusal{"XBelow32Bits", withMember("x", "-2147483649"), "`x` is out of range"},
        Refusal{"PrevYAbove32Bits", withMember("prev_y", "2147483648"), "`prev_y` is out of range"},
        Refusal{"YNull", withMember("y", "null"), "`y` is not an integer"},
        Refusal{"MaximizedAsNumber", withMember("maximized", "1"), "`maximized` is not a boolean"},
        Refusal{"VisibleAsText", withMember("visible", "\"true\""), "`visible` is not a boolean"},
        Refusal{"ArrayTooShort", R"({"main": [1, 2, 3, 4, 5, 6, true, true, true]})",
                "expected 10 values, found 9"},
        Refusal{"ArrayWrongType", R"({"main": [1, 2, 3, 4, 5, 6, 7, true, true, false]})",
                "`maximized` is not a boolean"}),
    [](const auto& info) { return info.param.name; });

// Gives each test an empty folder, named after the process and the test so that parallel runs do
// not meet. SetUp also clears what an aborted run with the same name may have left, and TearDown
// removes the folder afterwards.
class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("zemo-window-state-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Only the nine permission bits are kept, so the result compares directly with an octal mode.
  static unsigned modeOf(const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777U;
  }

  std::filesystem::path root_;
};

TEST_F(WindowStateFile, IsWrittenPrivatelyIntoNewFolders) {
  const auto old = ::umask(0);  // the most permissive mask: the modes must not depend on it
  // Neither "config" nor the folder below it exists yet, so storing has to create both, and both
  // modes are checked.
  const auto file = root_ / "config" / "com.zemohq.quorix.linux" / std::string(kWindowStateFileName);
  // The mask belongs to the whole process. It is put back before the first ASSERT, which could
  // otherwise leave the test with the mask still changed.
  auto stored = storeWindowStateFile(file, kMainFile);
  ::umask(old);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(read(file), kMainFile);
  EXPECT_EQ(modeOf(file), 0600U);
  EXPECT_EQ(modeOf(file.parent_path()), 0700U);
  EXPECT_EQ(modeOf(root_ / "config"), 0700U);
  auto loaded = loadWindowStateFile(file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, (WindowStateMap{{"main", mainAt2048x1600()}}));
}

TEST_F(WindowStateFile, ReplacesTheContentAndLeavesNoTemporaryFile) {
  const auto file = root_ / std::string(kWindowStateFileName);
  // The stream creates this file with the process's ordinary permissions; the 0600 found
  // afterwards has to come from the store.
  std::ofstream(file) << "damaged";
  ASSERT_TRUE(storeWindowStateFile(file, "{}"));
  EXPECT_EQ(read(file), "{}");
  EXPECT_EQ(modeOf(file), 0600U);
  // One entry is the file itself, so any second one would be a temporary left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), std::filesystem::directory_iterator()),
            1);
}

TEST_F(WindowStateFile, AbsentIsEmptyAndDamagedOrForeignFilesFail) {
  // Even the parent folder is missing, and that still counts as an empty map rather than an error.
  auto absent = loadWindowStateFile(root_ / "missing" / std::string(kWindowStateFileName));
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_TRUE(absent->empty());

  const auto damaged = root_ / "damaged.json";
  // Cut off in the middle of the object, as a partly written file would be.
  std::ofstream(damaged) << R"({"main": {"width": 1024)";
  EXPECT_FALSE(loadWindowStateFile(damaged));

  const auto huge = root_ / "huge.json";
  // Spaces before "{}" are valid JSON, so only the size can be the reason for refusing this file.
  std::ofstream(huge) << std::string(2 * 1024 * 1024, ' ') << "{}";
  auto tooLarge = loadWindowStateFile(huge);
  ASSERT_FALSE(tooLarge);
  EXPECT_NE(tooLarge.error().find("too large"), std::string::npos);

  // A FIFO in the file's place must not block the start.
  const auto fifo = root_ / "fifo.json";
  // No process opens the FIFO for writing, so an ordinary blocking open for reading would wait
  // here without end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto notRegular = loadWindowStateFile(fifo);
  ASSERT_FALSE(notRegular);
  EXPECT_NE(notRegular.error().find("not a regular file"), std::string::npos);
  EXPECT_FALSE(loadWindowStateFile(root_));  // a folder
}

TEST_F(WindowStateFile, FailsWhenTheFolderCannotBeMade) {
  // A regular file stands where the folder should be. Unlike missing permissions, this also stops
  // root, so the test gives the same result for every user.
  std::ofstream(root_ / "plain") << "x";
  auto stored = storeWindowStateFile(root_ / "plain" / std::string(kWindowStateFileName), "{}");
  EXPECT_FALSE(stored);
}

}  // namespace
}  // namespace zemo
