/*
 * Checks the commands that restart the process, restart the page and close a resource, using fakes
 * in place of the host services. The restart tests let the fake and the answer callback write to
 * one shared event list, so the list shows the order of the two. The resource tests look at the
 * answer and at the handles still held.
 */
#include <gtest/gtest.h>

#include <set>

#include "commands/process_commands.hpp"

namespace zemo {
namespace {

class FakeProcessControl final : public ProcessControl {
 public:
  // Not owned and null at first: a test must point it at its list before a command asks for a
  // restart.
  std::vector<std::string>* events = nullptr;
  void requestRestart() override { events->push_back("restart"); }
  void requestExit() override {}
  void requestPageRestart() override { events->push_back("page restart"); }
};

class FakeResourceTables final : public ResourceTables {
 public:
  std::set<std::uint32_t> held{7};
  // erase() returns how many ids it removed, so the first close of 7 gives true and a second gives
  // false.
  bool close(std::uint32_t rid) override { return held.erase(rid) > 0; }
};

// The answer has to come first, because a restart could end the process before the caller hears
// back. Both events must happen within the call, as the list is compared straight after it.
TEST(ProcessRestart, AnswersNullBeforeAskingForTheRestart) {
  std::vector<std::string> events;
  FakeProcessControl process;
  process.events = &events;
  restartCommand(process, [&events](CommandOutcome result) {
    events.push_back(!!result.ok() && result->json().is_null() ? "answered null" : "answered otherwise");
  });
  EXPECT_EQ(events, (std::vector<std::string>{"answered null", "restart"}));
}

TEST(WebviewRestartPage, AnswersNullBeforeAskingForANewWebProcess) {
  std::vector<std::string> events;
  FakeProcessControl process;
  process.events = &events;
  restartPageCommand(process, [&events](CommandOutcome result) {
    events.push_back(!!result.ok() && result->json().is_null() ? "answered null" : "answered otherwise");
  });
  EXPECT_EQ(events, (std::vector<std::string>{"answered null", "page restart"}));
}

TEST(ResourcesClose, ClosesAHeldHandleOnce) {
  FakeResourceTables tables;
  EXPECT_TRUE(closeResourceCommand({{"rid", 7}}, tables)->json().is_null());
  const auto again = closeResourceCommand({{"rid", 7}}, tables);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "The resource id 7 is invalid.");
}

// 4294967296 is one more than a 32-bit id can hold. Narrowed too early it would become 0, so the
// error must quote the full number. The final size check shows that handle 7 survived both
// refusals.
TEST(ResourcesClose, RefusesMalformedIds) {
  FakeResourceTables tables;
  EXPECT_EQ(closeResourceCommand({{"rid", 4294967296ULL}}, tables).error(),
            "The resource id 4294967296 is invalid.");
  EXPECT_EQ(closeResourceCommand({{"rid", "7"}}, tables).error(),
            "invalid args `rid` for command `resources.close`: invalid type: string, expected a non-negative "
            "integer");
  EXPECT_EQ(tables.held.size(), 1U);
}

}  // namespace
}  // namespace zemo
