/*
 * Checks the whole command set as it is wired into a registry: which thread each listed command
 * starts on, and how commands work when called by name. The fixture registers the set with fake
 * services and collects worker tasks in a queue instead of running them. Most tests go through a
 * helper that runs a command, drains the queue and returns the answer; the ordering test takes the
 * queued tasks itself and runs them on real threads. A last test covers a registration that fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "commands/command_set.hpp"
#include "commands_test_support.hpp"

namespace zemo {
namespace {

// Always reports that no file was chosen.
class NoSaveDialog final : public SaveDialog {
 public:
  std::optional<std::filesystem::path> choose(const SaveDialogRequest&) override { return std::nullopt; }
};

// HOME is the single source of information here; account home, file contents and executable path
// are all absent, so results don't depend on the machine running the tests.
class HomeOnly final : public SystemEnvironment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    return name == "HOME" ? std::optional<std::string>("/home/u") : std::nullopt;
  }
  std::optional<std::string> accountHome() const override { return std::nullopt; }
  std::optional<std::string> readText(const std::filesystem::path&) const override { return std::nullopt; }
  std::optional<std::filesystem::path> executablePath() const override { return std::nullopt; }
};

class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandSetServices services;
    services.productName = "ZEMO";
    services.version = "2.1.1";
    services.identifier = "com.example.quorix.linux";
    // The innermost braces form one object from three pairs, and the braces around it make "args"
    // an array with that object as its one element. The short name "d" is what lets "-d /tmp/q"
    // below be reported under "data-dir".
    services.commandLineSettings = {{"description", "ZEMO"},
                                    {"args", {{{"name", "data-dir"}, {"short", "d"}, {"takesValue", true}}}}};
    services.arguments = {"-d", "/tmp/q"};
    services.fileScope = &scope;
    services.environment = &environment;
    services.saveDialog = &dialog;
    // Tasks are held back, so a test can tell work done during run() from work handed to the pool,
    // and can choose when and on which thread it runs.
    services.runOnWorker = [this](std::function<void()> task) { queued.push_back(std::move(task)); };
    ASSERT_TRUE(registerCommandSet(registry, std::move(services)).ok());
  }

  // Runs a command to its end on the calling thread, whether it answers inside run() or from a
  // queued task. The queue must be drained before returning, because the callback writes to a
  // local variable by reference.
  CommandOutcome call(const std::string& name, CommandInvocation invocation) {
    const auto* entry = registry.find(name);
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) {
      return fail("not registered");
    }
    invocation.command = name;
    // Stays in place if the command never calls back, so a lost answer shows up as a failure with
    // this text.
    CommandOutcome answer = fail("no answer");
    entry->run(invocation, [&answer](CommandOutcome result) { answer = std::move(result); });
    // A task must not queue further work from here, since growing the vector would invalidate this
    // loop's iterators.
    for (auto& task : queued) {
      task();
    }
    queued.clear();
    return answer;
  }

  // The services hold plain pointers to the scope, environment and dialog. These are declared
  // before the registry, so they are destroyed after it.
  testing::TempFolder folder;
  testing::FakeFileScope scope;
  HomeOnly environment;
  NoSaveDialog dialog;
  CommandRegistry registry;
  std::vector<std::function<void()>> queued;
};

// The thread listed is the one on which run() is started, not always the one that answers:
// files.remove is listed for the main thread, yet hands its work to the pool.
TEST_F(Registered, ServesEveryCommandOnItsThread) {
  const std::vector<std::pair<std::string, RunOn>> expected = {
      {"commandLine.getMatches", RunOn::MainThread},
      {"paths.resolveDirectory", RunOn::MainThread},
      {"paths.join", RunOn::MainThread},
      {"files.createDirectory", RunOn::MainThread},
      {"files.readTextFile", RunOn::WorkerPool},
      {"files.writeTextFile", RunOn::MainThread},
      {"files.writeTextFileBegin", RunOn::MainThread},
      {"files.writeTextFilePart", RunOn::MainThread},
      {"files.writeTextFileCommit", RunOn::MainThread},
      {"files.exists", RunOn::MainThread},
      {"files.remove", RunOn::MainThread},
      {"dialogs.saveFile", RunOn::WorkerPool},
      {"resources.close", RunOn::MainThread},
  };
  for (const auto& [name, runOn] : expected) {
    const auto* entry = registry.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->runOn, runOn) << name;
  }
}

TEST_F(Registered, AStorageRoundTripThroughTheRegistry) {
  const auto matches = call("commandLine.getMatches", {});
  ASSERT_TRUE(matches.ok()) << matches.error();
  EXPECT_EQ(matches->json()["args"]["data-dir"]["value"], "/tmp/q");

  CommandInvocation join;
  join.args = {{"paths", {folder.path().string(), "zemo", "secrets.txt"}}};
  const auto path = call("paths.join", join)->json().get<std::string>();
  CommandInvocation mkdir;
  // Creates the "zemo" folder inside the temporary folder, where the joined path points, before
  // the write below.
  mkdir.args = {{"path", (folder.path() / "zemo").string()}, {"options", {{"recursive", true}}}};
  ASSERT_TRUE(call("files.createDirectory", mkdir).ok());

  CommandInvocation write;
  write.bodyIsRaw = true;
  write.rawBody = std::vector<std::uint8_t>{'{', '}'};
  // The raw body is taken up by the file's bytes, so the path and options travel as headers, with
  // the options as JSON text.
  write.headers = {{"path", path}, {"options", R"({"append":false})"}};
  const auto written = call("files.writeTextFile", write);
  ASSERT_TRUE(written.ok()) << written.error();

  CommandInvocation read;
  read.args = {{"path", path}};
  EXPECT_EQ(call("files.readTextFile", read)->rawBytes(), (std::vector<std::uint8_t>{'{', '}'}));
}

// A removal is answered from the worker pool, after the write to the same path that arrived before it.
TEST_F(Registered, RemovalsRunOnTheWorkerPoolInArrivalOrder) {
  const auto path = (folder.path() / "secrets.txt").string();
  CommandInvocation write;
  write.bodyIsRaw = true;
  write.rawBody = std::vector<std::uint8_t>{'x'};
  write.headers = {{"path", path}};
  CommandInvocation remove;
  remove.args = {{"path", path}};
  // Guards the answers, which are stored from two threads.
  std::mutex lock;
  std::map<std::string, std::string> answers;
  auto answer = [&](const std::string& name) {
    // The name is captured by value because the parameter refers to a temporary string that is
    // gone by the time a worker answers.
    return [&, name](const CommandOutcome& outcome) {
      std::lock_guard guard(lock);
      answers[name] = outcome.ok() ? "ok" : outcome.error();
    };
  };
  registry.find("files.writeTextFile")->run(write, answer("write"));
  registry.find("files.remove")->run(remove, answer("remove"));
  EXPECT_TRUE(answers.empty()) << "answered on the calling thread";
  ASSERT_EQ(queued.size(), 2U);
  // Whichever worker gets there first, the removal waits for the write: the file is gone at the end.
  std::thread second(queued[1]);
  // The removal's thread is started first to give it a chance to overtake. Were it to run ahead of
  // the write, the write would leave a file behind and the final check would fail.
  std::thread first(queued[0]);
  // Both threads must be joined before the answers are read below without the lock.
  first.join();
  second.join();
  queued.clear();
  EXPECT_EQ(answers, (std::map<std::string, std::string>{{"remove", "ok"}, {"write", "ok"}}));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Parts and the commit are answered from the worker pool; the file holds the parts once committed.
TEST_F(Registered, AWriteInPartsThroughTheRegistry) {
  const auto path = (folder.path() / "secrets.txt").string();
  CommandInvocation begin;
  begin.headers = {{"path", path}, {"options", R"({"append":false})"}};
  const auto id = call("files.writeTextFileBegin", begin);
  ASSERT_TRUE(id.ok()) << id.error();
  // Offsets count bytes: the first part has 4, so the second starts at 4, and its 3 bytes bring
  // the total to the 7 given to the commit.
  for (const auto& [index, offset, text] : {std::tuple{"0", "0", "{\"a\""}, std::tuple{"1", "4", ":1}"}}) {
    CommandInvocation part;
    part.bodyIsRaw = true;
    part.rawBody = std::vector<std::uint8_t>(text, text + std::strlen(text));
    // Header values are text, so the id is dumped to a string here, while the commit passes the
    // same id as a JSON value in its arguments.
    part.headers = {{"write", id->json().dump()}, {"part", index}, {"offset", offset}};
    const auto written = call("files.writeTextFilePart", part);
    ASSERT_TRUE(written.ok()) << written.error();
  }
  CommandInvocation commit;
  commit.args = {{"write", id->json()}, {"size", 7}, {"parts", 2}};
  const auto committed = call("files.writeTextFileCommit", commit);
  ASSERT_TRUE(committed.ok()) << committed.error();
  EXPECT_EQ(testing::readFile(path), "{\"a\":1}");
  // A successful commit uses up the id, so repeating it is refused.
  EXPECT_EQ(call("files.writeTextFileCommit", commit).error(),
            "no write in parts with id " + id->json().dump() + " is under way");
}

// "args" is a string here instead of an array of objects. Registration must report that as an
// error and leave commandLine.getMatches unregistered.
TEST(RegisterCommandSet, UnreadableCommandLineSettingsFailTheStart) {
  testing::FakeFileScope scope;
  HomeOnly environment;
  CommandRegistry registry;
  CommandSetServices services;
  services.fileScope = &scope;
  services.environment = &environment;
  services.runOnWorker = [](const std::function<void()>& task) { task(); };
  services.commandLineSettings = {{"args", "data-dir"}};
  const auto registered = registerCommandSet(registry, std::move(services));
  ASSERT_FALSE(registered.ok());
  // rfind() with position 0 tests for a prefix; the detail after it is left open.
  EXPECT_EQ(registered.error().rfind("unreadable settings of `cli`: ", 0), 0U) << registered.error();
  EXPECT_EQ(registry.find("commandLine.getMatches"), nullptr);
}

}  // namespace
}  // namespace zemo
