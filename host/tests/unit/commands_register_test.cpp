#include <gtest/gtest.h>

#include "commands/command_set.hpp"
#include "commands_test_support.hpp"

namespace zemo {
namespace {

class NoSaveDialog final : public SaveDialog {
 public:
  std::optional<std::filesystem::path> choose(const SaveDialogRequest&) override { return std::nullopt; }
};

class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandSetServices services;
    services.productName = "ZEMO";
    services.version = "2.1.1";
    services.identifier = "com.example.quorix.linux";
    services.commandLineSettings = {{"description", "ZEMO"},
                                    {"args", {{{"name", "data-dir"}, {"short", "d"}, {"takesValue", true}}}}};
    services.arguments = {"-d", "/tmp/q"};
    services.fileScope = &scope;
    services.saveDialog = &dialog;
    services.runOnWorker = [this](std::function<void()> task) { queued.push_back(std::move(task)); };
    registerCommandSet(registry, std::move(services));
  }

  CommandResult call(const std::string& name, CommandInvocation invocation) {
    const auto* entry = registry.find(name);
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) return CommandResult::fail("not registered");
    invocation.command = name;
    CommandResult answer = CommandResult::fail("no answer");
    entry->run(invocation, [&answer](CommandResult result) { answer = std::move(result); });
    for (auto& task : queued) task();
    queued.clear();
    return answer;
  }

  testing::TempFolder folder;
  testing::FakeFileScope scope;
  NoSaveDialog dialog;
  CommandRegistry registry;
  std::vector<std::function<void()>> queued;
};

TEST_F(Registered, ServesEveryCommandOnItsThread) {
  const std::vector<std::pair<std::string, RunOn>> expected = {
      {"commandLine.getMatches", RunOn::MainThread},
      {"paths.resolveDirectory", RunOn::MainThread},
      {"paths.join", RunOn::MainThread},
      {"files.createDirectory", RunOn::MainThread},
      {"files.readTextFile", RunOn::WorkerPool},
      {"files.writeTextFile", RunOn::MainThread},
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
  ASSERT_FALSE(matches.failed()) << matches.error;
  EXPECT_EQ(matches.json["args"]["data-dir"]["value"], "/tmp/q");

  CommandInvocation join;
  join.args = {{"paths", {folder.path().string(), "zemo", "secrets.txt"}}};
  const auto path = call("paths.join", join).json.get<std::string>();
  CommandInvocation mkdir;
  mkdir.args = {{"path", (folder.path() / "zemo").string()}, {"options", {{"recursive", true}}}};
  ASSERT_FALSE(call("files.createDirectory", mkdir).failed());

  CommandInvocation write;
  write.bodyIsRaw = true;
  write.rawBody = {'{', '}'};
  write.headers = {{"path", path}, {"options", R"({"append":false})"}};
  const auto written = call("files.writeTextFile", write);
  ASSERT_FALSE(written.failed()) << written.error;

  CommandInvocation read;
  read.args = {{"path", path}};
  EXPECT_EQ(call("files.readTextFile", read).bytes, (std::vector<std::uint8_t>{'{', '}'}));
}

TEST(RegisterCommandSet, UnreadableCommandLineSettingsFailTheStart) {
  testing::FakeFileScope scope;
  CommandRegistry registry;
  CommandSetServices services;
  services.fileScope = &scope;
  services.commandLineSettings = {{"args", "data-dir"}};
  EXPECT_THROW(registerCommandSet(registry, std::move(services)), std::invalid_argument);
}

}  // namespace
}  // namespace zemo
