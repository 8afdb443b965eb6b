/*
 * Drives WindowStateService through whole runs against a FakeWindow: a state file may be written
 * first, the service is started, window events are fed in, and the Exit event makes it write the
 * file. Tests then compare the calls the fake recorded, the states held in memory, or the states
 * parsed back from disk. A second service started on the same folder plays the part of the next
 * run. The fake's fields and the events are set separately, so a test can make the service rely on
 * one without the other.
 */
#include "window_state/window_state_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_window_port.hpp"
#include "window_state/window_state_file.hpp"
#include "window_state/window_state_json.hpp"

namespace zemo {
namespace {

using testing::FakeWindow;
namespace fs = std::filesystem;

class WindowStateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders;
    // the removal below clears what an earlier process with the same id may have left.
    folder_ = fs::temp_directory_path() / ("zemo-window-state-service-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    // Only the path is built here. A test that does not call writeFile starts with no folder at
    // all, so saving has to create it.
    file_ = folder_ / "com.zemohq.quorix.linux" / std::string(kWindowStateFileName);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void writeFile(const std::string& text) {
    fs::create_directories(file_.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // service is started to read it.
    std::ofstream(file_) << text;
  }
  // A missing file reads as an empty string, not as an error.
  std::string fileText() const {
    std::ifstream in(file_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  WindowStateMap fileStates() const {
    auto states = parseWindowStates(fileText());
    EXPECT_TRUE(states) << states.error();
    // The empty map keeps a failed parse from being dereferenced; the failure itself is already
    // recorded above.
    return states ? *states : WindowStateMap{};
  }
  std::unique_ptr<WindowStateService> started() {
    // The callback captures the fixture and yields the folder, not the file, so the service must
    // not outlive the test.
    auto service = std::make_unique<WindowStateService>(
        WindowStateFlags::all(), [this] { return std::optional(file_.parent_path()); });
    EXPECT_TRUE(service->initialize(nullptr).ok());
    return service;
  }
  // A window not yet reported as Destroyed can still be read during Exit, so its FakeWindow must
  // be alive when this is called.
  static void exitApp(WindowStateService& service) { service.onEvent(LifecycleEvent::Exit, ""); }

  static SavedWindowState normalAt(std::int32_t x, std::int32_t y, std::uint32_t width,
                                   std::uint32_t height) {
    SavedWindowState state;
    state.width = width;
    state.height = height;
    state.x = x;
    state.y = y;
    // Equal current and previous positions describe a window that has not moved since it was first
    // seen.
    state.prevX = x;
    state.prevY = y;
    return state;
  }

  fs::path folder_;
  fs::path file_;
};

TEST_F(WindowStateServiceTest, FirstRunKeepsTheWindowAsItOpened) {
  auto service = started();
  FakeWindow window;
  window.size = {2048, 1600};
  window.position = {160, 90};
  service->onWindowCreated("main", window);
  // With nothing saved, no move or resize overrides the geometry the window opened with.
  EXPECT_EQ(window.calls, std::vector<std::string>{"show"});
  exitApp(*service);
  EXPECT_EQ(fileText(), serializeWindowStates({{"main", normalAt(160, 90, 2048, 1600)}}));
}

TEST_F(WindowStateServiceTest, ResizesAndMovesAreKeptForTheNextRun) {
  {
    auto service = started();
    FakeWindow window;
    service->onWindowCreated("main", window);
    window.size = {1300, 950};
    // The field and the event carry the same numbers, so the result does not depend on which of
    // the two the service reads.
    service->onWindowEvent("main", {WindowEvent::Kind::Resized, {1300, 950}, {}});
    window.position = {400, 300};
    service->onWindowEvent("main", {WindowEvent::Kind::Moved, {}, {400, 300}});
    service->onWindowEvent("main", {WindowEvent::Kind::CloseRequested, {}, {}});
    service->onWindowEvent("main", {WindowEvent::Kind::Destroyed, {}, {}});
    exitApp(*service);
  }
  SavedWindowState expected = normalAt(400, 300, 1300, 950);
  expected.prevX = 10;  // where it was before the move
  expected.prevY = 20;
  EXPECT_EQ(fileStates(), (WindowStateMap{{"main", expected}}));

  auto service = started();
  FakeWindow next;
  service->onWindowCreated("main", next);
  // The window is not saved as maximized, so it returns to x and y (400,300) and not to the
  // previous position 10,20. Showing comes last, once the geometry is in place.
  EXPECT_EQ(next.calls, (std::vector<std::string>{"decorations on", "move 400,300", "resize 1300x950",
                                                  "fullscreen off", "show"}));
}

TEST_F(WindowStateServiceTest, AMaximizedWindowKeepsItsNormalGeometry) {
  {
    auto service = started();
    FakeWindow window;
    window.position = {300, 200};
    window.size = {1200, 900};
    service->onWindowCreated("main", window);
    // Maximising moves the window to the monitor's corner and fills the monitor.
    window.maximized = true;
    window.position = {0, 0};
    window.size = {1920, 1080};
    service->onWindowEvent("main", {WindowEvent::Kind::Moved, {}, {0, 0}});
    service->onWindowEvent("main", {WindowEvent::Kind::Resized, {1920, 1080}, {}});
    service->onWindowEvent("main", {WindowEvent::Kind::CloseRequested, {}, {}});
    service->onWindowEvent("main", {WindowEvent::Kind::Destroyed, {}, {}});
    exitApp(*service);
  }
  // The move to 0,0 is recorded and pushes 300,200 into the previous position, while the 1920x1080
  // resize is dropped because the window is maximized. The normal size therefore stays 1200x900.
  SavedWindowState expected = normalAt(0, 0, 1200, 900);
  expected.prevX = 300;
  expected.prevY = 200;
  expected.maximized = true;
  EXPECT_EQ(fileStates(), (WindowStateMap{{"main", expected}}));

  auto service = started();
  FakeWindow next;
  service->onWindowCreated("main", next);
  // For a maximized window the previous position is the normal one, hence 300,200 and not 0,0.
  // Maximizing follows the move and resize, so the window has its normal geometry before it fills
  // the monitor.
  EXPECT_EQ(next.calls, (std::vector<std::string>{"decorations on", "move 300,200", "resize 1200x900",
                                                  "maximize", "fullscreen off", "show"}));
}

TEST_F(WindowStateServiceTest, MinimizedAndFullscreenGeometryIsNotKept) {
  auto service = started();
  FakeWindow window;
  service->onWindowCreated("main", window);
  window.minimized = true;
  service->onWindowEvent("main", {WindowEvent::Kind::Moved, {}, {-32000, -32000}});
  service->onWindowEvent("main", {WindowEvent::Kind::Resized, {160, 28}, {}});
  window.minimized = false;
  window.fullscreen = true;
  service->onWindowEvent("main", {WindowEvent::Kind::Moved, {}, {0, 0}});
  service->onWindowEvent("main", {WindowEvent::Kind::Resized, {1920, 1080}, {}});
  // Set only after the events, so that the reading taken at exit also meets fullscreen geometry
  // and has to leave it out.
  window.position = {0, 0};
  window.size = {1920, 1080};
  exitApp(*service);
  // The previous position is still 10,20 as well: an ignored move must not shift it either.
  SavedWindowState expected = normalAt(10, 20, 1024, 800);
  expected.fullscreen = true;
  EXPECT_EQ(fileStates(), (WindowStateMap{{"main", expected}}));
}

TEST_F(WindowStateServiceTest, ChangesMadeByTheRestoreAreNotTheUsers) {
  writeFile(serializeWindowStates({{"main", normalAt(400, 300, 1300, 950)}}));
  auto service = started();
  FakeWindow window;
  // The platform reports the restore's own changes while it runs.
  window.onCall = [&service](const std::string& call) {
    // The search is anchored at position 0, which makes it a prefix test: "move 400,300" matches.
    // The event re-enters the service before onWindowCreated has returned, so a non-recursive lock
    // held across window calls would hang here.
    if (call.rfind("move", 0) == 0) {
      service->onWindowEvent("main", {WindowEvent::Kind::Moved, {}, {400, 300}});
    }
    if (call.rfind("resize", 0) == 0) {
      service->onWindowEvent("main", {WindowEvent::Kind::Resized, {1300, 950}, {}});
    }
  };
  service->onWindowCreated("main", window);
  EXPECT_EQ(service->states().at("main"), normalAt(400, 300, 1300, 950));
}

TEST_F(WindowStateServiceTest, TheNeutralStateIsNotApplied) {
  writeFile(serializeWindowStates({{"main", SavedWindowState::neutral()}}));
  auto service = started();
  FakeWindow window;
  service->onWindowCreated("main", window);
  EXPECT_EQ(window.calls, std::vector<std::string>{"show"});
  // The neutral entry is replaced in memory by the geometry the window really has.
  EXPECT_EQ(service->states().at("main"), normalAt(10, 20, 1024, 800));
}

TEST_F(WindowStateServiceTest, AWindowSavedHiddenIsShownAllTheSame) {
  SavedWindowState hidden = normalAt(400, 300, 1300, 950);
  hidden.visible = false;
  writeFile(serializeWindowStates({{"main", hidden}}));
  auto service = started();
  FakeWindow window;
  service->onWindowCreated("main", window);
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // called.
  ASSERT_FALSE(window.calls.empty());
  EXPECT_EQ(window.calls.back(), "show");
  exitApp(*service);
  // The hidden flag does not survive the run: the next file says visible.
  EXPECT_TRUE(fileStates().at("main").visible);
}

TEST_F(WindowStateServiceTest, AWindowSavedWithoutDecorationsKeepsItsConfiguredFrame) {
  SavedWindowState frameless = normalAt(400, 300, 1300, 950);
  frameless.decorated = false;
  writeFile(serializeWindowStates({{"main", frameless}}));
  auto service = started();
  FakeWindow window;
  service->onWindowCreated("main", window);
  // The saved false is not passed on: decorations are switched on, and the exit below writes true
  // again.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"decorations on", "move 400,300", "resize 1300x950",
                                                    "fullscreen off", "show"}));
  exitApp(*service);
  EXPECT_TRUE(fileStates().at("main").decorated);
}

TEST_F(WindowStateServiceTest, AFailedRestoreStillShowsTheWindow) {
  writeFile(serializeWindowStates({{"main", normalAt(400, 300, 1300, 950)}}));
  auto service = started();
  FakeWindow window;
  window.refuse = "move";
  service->onWindowCreated("main", window);
  // The refused move ends the restore, so no resize or fullscreen call follows, yet the window is
  // still shown.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"decorations on", "move 400,300 (refused)", "show"}));
}

TEST_F(WindowStateServiceTest, ADamagedOrIncompleteFileIsIgnoredAndReplaced) {
  // The first text is cut off in the middle of a number. The second is valid JSON but lacks
  // prev_x, and one missing field is enough to drop the entry instead of filling in a default.
  for (const std::string text :
       {std::string("{\"main\": {\"width\": 13"),
        std::string(R"({"main": {"width": 1300, "height": 950, "x": 400, "y": 300, "prev_y": 300,
                    "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})")}) {
    writeFile(text);
    auto service = started();
    FakeWindow window;
    service->onWindowCreated("main", window);
    EXPECT_EQ(window.calls, std::vector<std::string>{"show"}) << text;
    exitApp(*service);
    EXPECT_EQ(fileStates(), (WindowStateMap{{"main", normalAt(10, 20, 1024, 800)}})) << text;
  }
}

TEST_F(WindowStateServiceTest, AClosedWindowKeepsWhatItHadWhenClosing) {
  auto service = started();
  {
    FakeWindow window;
    window.size = {1300, 950};
    service->onWindowCreated("main", window);
    window.size = {1400, 1000};
    // No Resized event was sent for 1400x1000, so the service has to read the size from the window
    // while handling CloseRequested.
    service->onWindowEvent("main", {WindowEvent::Kind::CloseRequested, {}, {}});
    service->onWindowEvent("main", {WindowEvent::Kind::Destroyed, {}, {}});
  }  // the window is gone: the exit must not ask it anything
  exitApp(*service);
  EXPECT_EQ(fileStates().at("main"), normalAt(10, 20, 1400, 1000));
}

TEST_F(WindowStateServiceTest, WithoutAPlaceForTheFileNothingIsWritten) {
  WindowStateService service(WindowStateFlags::all(), [] { return std::optional<fs::path>(); });
  ASSERT_TRUE(service.initialize(nullptr).ok());
  FakeWindow window;
  service.onWindowCreated("main", window);
  EXPECT_EQ(window.calls, std::vector<std::string>{"show"});
  // Starting without a folder is no error, but an explicit save reports that it could not write.
  EXPECT_FALSE(service.save());
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(WindowStateServiceTest, WhereTheSystemPlacesWindowsThePositionStaysAsSaved) {
  writeFile(serializeWindowStates({{"main", normalAt(400, 300, 1300, 950)}}));
  auto service = started();
  FakeWindow window;
  window.positionable = false;
  service->onWindowCreated("main", window);
  window.size = {1500, 1000};
  exitApp(*service);
  // The fake still reports 10,20, which must not overwrite the saved 400,300. The size is tracked
  // as usual, from the window at exit.
  EXPECT_EQ(fileStates().at("main"), normalAt(400, 300, 1500, 1000));
}

}  // namespace
}  // namespace zemo
