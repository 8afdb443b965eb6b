/*
 * Checks that keys added one by one come back as a JSON list inside a replay script, and that
 * taking the script empties the holder. The tests cut the list out of the script text or search
 * for it there; no script is run. Each test starts with its own HeldKeys.
 */
#include "core/held_keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zemo {
namespace {

// The keys as the replay script presses them: the JSON list it walks.
std::string pressedList(const std::string& script) {
  const auto from = script.find("of [");
  const auto to = script.find("]) {", from);
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  // The marker's fourth character is the opening bracket, hence from + 3. The length runs up to
  // and including the closing bracket, so an empty list gives "[]".
  return script.substr(from + 3, to - from - 2);
}

TEST(HeldKeys, PressesTheKeysInOrderOnceThenHoldsNothing) {
  HeldKeys held;
  EXPECT_TRUE(held.empty());
  for (const char* key : {"d", "e", " ", "x", "Backspace", "\xC3\xA4"}) {
    held.add(key);
  }
  // An empty key is dropped: it is absent from the list expected below.
  held.add("");
  EXPECT_FALSE(held.empty());
  const std::string script = held.takeReplayScript();
  EXPECT_EQ(pressedList(script), R"(["d","e"," ","x","Backspace","ä"])");
  EXPECT_NE(script.find("document.activeElement"), std::string::npos);
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(pressedList(held.takeReplayScript()), "[]");
}

TEST(HeldKeys, QuotesAndBackslashesStayKeysNotScript) {
  HeldKeys held;
  for (const char* key : {"\"", "\\", "'", "<", "]"}) {
    held.add(key);
  }
  const std::string script = held.takeReplayScript();
  EXPECT_NE(script.find(R"(["\"","\\","'","<","]"])"), std::string::npos) << script;
}

TEST(HeldKeys, KeepsAtMostItsLimit) {
  HeldKeys held;
  for (std::size_t index = 0; index < HeldKeys::kAtMost + 10; ++index) {
    held.add("a");
  }
  const std::string list = pressedList(held.takeReplayScript());
  // Only the keys themselves can contain an 'a' in this list, so counting that letter counts the
  // keys kept.
  std::size_t count = 0;
  for (const char c : list) {
    count += c == 'a' ? 1 : 0;
  }
  EXPECT_EQ(count, HeldKeys::kAtMost);
}

}  // namespace
}  // namespace zemo
