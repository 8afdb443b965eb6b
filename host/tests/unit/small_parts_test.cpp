/*
 * Tests for several small parts that share no state: Z85 encoding, version parsing and order, the
 * service registry, the choice of the program to restart, and the worker pool. Each test builds
 * what it needs itself. The restart test works on real files in a folder of its own, and the pool
 * test depends on real threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/restart.hpp"
#include "core/semver.hpp"
#include "core/service_registry.hpp"
#include "core/worker_pool.hpp"
#include "core/z85.hpp"

namespace zemo {
namespace {

// Every four bytes become five characters, so these eight give ten.
TEST(Z85, EncodesTheRfcVector) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85Encode(bytes).value(), "HelloWorld");
}

TEST(Z85, RefusesLengthsThatAreNotAMultipleOfFour) {
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_FALSE(z85Encode(bytes).ok());
}

TEST(SemanticVersion, ParsesTheProductVersion) {
  auto version = SemanticVersion::parse("2.1.1");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 2U);
  EXPECT_EQ(version->minor, 1U);
  EXPECT_EQ(version->patch, 1U);
  EXPECT_TRUE(version->preRelease.empty());
  EXPECT_TRUE(version->build.empty());
  EXPECT_FALSE(*version < *SemanticVersion::parse("2.1.1"));
  EXPECT_TRUE(*version < *SemanticVersion::parse("2.1.2"));
  EXPECT_TRUE(*version < *SemanticVersion::parse("2.2.0"));
  EXPECT_TRUE(*SemanticVersion::parse("2.1.1-beta.2") < *version);
  // Numeric parts of a pre-release compare as numbers: 2 comes before 11, although as text "11"
  // would sort first.
  EXPECT_TRUE(*SemanticVersion::parse("2.1.1-beta.2") < *SemanticVersion::parse("2.1.1-beta.11"));
}

TEST(SemanticVersion, RefusesMalformedText) {
  // Among these are too few and too many parts, leading zeros in the version and in the
  // pre-release, an empty pre-release, and a "v" prefix.
  for (const char* text : {"", "2.1", "2.1.1.1", "02.1.1", "2.1.x", "2.1.1-", "2.1.1-01", "v2.1.1"}) {
    EXPECT_FALSE(SemanticVersion::parse(text)) << text;
  }
}

// The tag tells apart two services of the same name. name() returns a view into name_, which is
// valid only while the service lives.
struct NamedService : HostService {
  NamedService(std::string name, int tag) : name_(std::move(name)), tag(tag) {}
  std::string_view name() const override { return name_; }
  std::string name_;
  int tag;
};

TEST(ServiceRegistry, ReRegisteringMovesTheNameToTheEnd) {
  ServiceRegistry registry;
  for (const char* name : {"dialogs", "files", "process", "updater", "commandLine", "windowState"}) {
    registry.add(std::make_shared<NamedService>(name, 1));
  }
  registry.add(std::make_shared<NamedService>("files", 2));
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"dialogs", "process", "updater", "commandLine",
                                                        "windowState", "files"}));
  // The cast needs no runtime check, since this test registers nothing but NamedService objects.
  // Tag 2 shows that the later registration replaced the earlier one.
  EXPECT_EQ(std::static_pointer_cast<NamedService>(registry.find("files"))->tag, 2);
}

TEST(RestartExecutable, FollowsTheBundleMarker) {
  // The process id keeps test programs running at the same time out of each other's folder.
  auto folder = std::filesystem::temp_directory_path() / ("zemo-restart-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  EXPECT_EQ(restartExecutable(folder / "ZEMO"), folder / "ZEMO");
  // The stream is a temporary, so the marker is written and closed at the end of this statement,
  // before the next line reads it. Neither program file exists, so the answer depends on the
  // marker alone.
  std::ofstream(folder / kBundleMarkerFile) << R"({"executable": "ZEMO-2.2.0"})";
  EXPECT_EQ(restartExecutable(folder / "ZEMO"), folder / "ZEMO-2.2.0");
  // A name that leads out of the folder is ignored, and the running program's own path is
  // returned, just as for an unreadable marker.
  std::ofstream(folder / kBundleMarkerFile) << R"({"executable": "../evil"})";
  EXPECT_EQ(restartExecutable(folder / "ZEMO"), folder / "ZEMO");
  std::ofstream(folder / kBundleMarkerFile) << "not json";
  EXPECT_EQ(restartExecutable(folder / "ZEMO"), folder / "ZEMO");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zemo

namespace zemo {
namespace {

// At exit the host joins the pool before the main-thread queue its replies go to is destroyed.
TEST(WorkerPool, FinishRunsWhatIsQueuedBeforeItReturns) {
  WorkerPool pool(2);
  std::atomic<int> done{0};
  // Eight tasks of 20 ms on two threads take about 80 ms, so most are still queued when finish()
  // is called.
  for (int i = 0; i < 8; ++i) {
    pool.post([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++done;
    });
  }
  pool.finish();
  EXPECT_EQ(done.load(), 8);
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  // After finish() a task runs inside post() on the calling thread. That is why ranOn can be read
  // on the next line without waiting.
  pool.post([&ranOn] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, caller);
}

}  // namespace
}  // namespace zemo
