/*
 * Collects key names and turns them into one script that replays them as keydown events.
 */
#include "core/held_keys.hpp"

#include <nlohmann/json.hpp>

namespace zemo {

void HeldKeys::add(std::string key) {
  if (!key.empty() && keys_.size() < kAtMost) {
    keys_.push_back(std::move(key));
  }
}

std::string HeldKeys::takeReplayScript() {
  // The JSON array doubles as a JS array literal, with quotes escaped; invalid UTF-8 is replaced,
  // as the default handler would throw.
  const std::string keys =
      nlohmann::json(keys_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  keys_.clear();
  return "(() => {\n"
         "  for (const key of " +
         keys +
         ") {\n"
         "    const target = document.activeElement || document.body || document.documentElement;\n"
         "    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));\n"
         "  }\n"
         "})();\n";
}

}  // namespace zemo
