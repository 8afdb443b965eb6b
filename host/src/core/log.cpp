#include "core/log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zemo::log {
namespace {

bool debugEnabled() {
  static const bool enabled = [] {
    const char* level = std::getenv("ZEMO_LOG");
    return level != nullptr && std::strcmp(level, "debug") == 0;
  }();
  return enabled;
}

void write(const char* level, std::string_view line) {
  std::fprintf(stderr, "[%s] %.*s\n", level, static_cast<int>(line.size()), line.data());
}

}  // namespace

void debug(std::string_view line) {
  if (!debugEnabled()) {
    return;
  }
  // Wall-clock seconds, so a script can compare the line with the time it started the process.
  auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "[debug %.6f] %.*s\n", now, static_cast<int>(line.size()), line.data());
}
void info(std::string_view line) { write("info", line); }
void error(std::string_view line) { write("error", line); }

}  // namespace zemo::log
