/*
 * Follows messages from a HostChannel to the page and to the queue for large data. A recording
 * page keeps each script the channel evaluates, and a shared queue holds bodies too large to put
 * in a script. Both outlive the channel, because its destruction sends one last message that the
 * tests read too.
 */
#include "core/host_channel.hpp"

#include <gtest/gtest.h>

namespace zemo {
namespace {

struct RecordingPage : PageScriptSink {
  void evaluate(std::string script) override { scripts.push_back(std::move(script)); }
  std::vector<std::string> scripts;
};

TEST(HostChannel, NumbersMessagesQueuesLargeOnesAndEnds) {
  auto page = std::make_shared<RecordingPage>();
  auto queue = std::make_shared<ChannelDataQueue>();
  {
    // The inner scope destroys the channel before the checks, which produces the closing end
    // script.
    HostChannel channel(42, page, queue);
    channel.send({{"event", "Started"}});
    channel.send(std::string(10'000, 'x'));
    channel.sendRaw({1, 2, 3});
    channel.sendRaw(std::vector<std::uint8_t>(1024, 7));
  }
  ASSERT_EQ(page->scripts.size(), 5U);
  EXPECT_EQ(page->scripts[0],
            R"(window.hostBridge.runCallback(42, {message: {"event":"Started"}, index: 0});)");
  // The arguments are the channel 42, the queue entry 0 and the message index 1. Entries and
  // messages are numbered separately: the later large message is entry 1 but index 3.
  EXPECT_EQ(page->scripts[1], "window.hostBridge.fetchQueued(42, 0, 1);");
  EXPECT_EQ(page->scripts[2],
            "window.hostBridge.runCallback(42, {message: new Uint8Array([1,2,3]).buffer, index: 2});");
  EXPECT_EQ(page->scripts[3], "window.hostBridge.fetchQueued(42, 1, 3);");
  EXPECT_EQ(page->scripts[4], "window.hostBridge.runCallback(42, {end: true, index: 4});");

  ASSERT_EQ(queue->size(), 2U);
  auto big = queue->take(0);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->json().get<std::string>().size(), 10'000U);
  EXPECT_FALSE(queue->take(0));  // a fetch removes the entry
  EXPECT_EQ(queue->take(1)->rawBytes().size(), 1024U);
}

TEST(HostChannel, JustBelowTheLimitsIsDeliveredDirectly) {
  auto page = std::make_shared<RecordingPage>();
  auto queue = std::make_shared<ChannelDataQueue>();
  {
    HostChannel channel(1, page, queue);
    // The two quotes count towards the JSON size: limit - 3 letters + 2 quotes = limit - 1.
    channel.send(std::string(kDirectJsonLimit - 3, 'y'));  // quoted: 8,191 bytes of JSON
    channel.sendRaw(std::vector<std::uint8_t>(kDirectRawLimit - 1, 0));
  }
  EXPECT_EQ(queue->size(), 0U);
  // Two direct messages and the end message.
  EXPECT_EQ(page->scripts.size(), 3U);
}

TEST(HostChannel, ParsesOnlyChannelArguments) {
  EXPECT_EQ(HostChannel::parseArgument("__CHANNEL__:123"), 123U);
  EXPECT_FALSE(HostChannel::parseArgument("__CHANNEL__:"));
  EXPECT_FALSE(HostChannel::parseArgument("__CHANNEL__:12a"));
  EXPECT_FALSE(HostChannel::parseArgument(123));
  EXPECT_FALSE(HostChannel::parseArgument("channel"));
}

}  // namespace
}  // namespace zemo
