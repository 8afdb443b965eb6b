#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zemo {

// Keys typed into a window while its page is loading, when nothing there could take them: held, then handed
// to the page once it has loaded, as the key presses they were, so that the page's own rules decide where
// they go.
class HeldKeys {
 public:
  // A password, not a novel: beyond this the rest is dropped.
  static constexpr std::size_t kAtMost = 256;

  // `key`: the page's name of the key, the typed character itself or "Backspace".
  void add(std::string key);
  bool empty() const { return keys_.empty(); }

  // A script that presses the held keys, in order, on whatever holds the page's focus; empties the hold.
  std::string takeReplayScript();

 private:
  std::vector<std::string> keys_;
};

}  // namespace zemo
