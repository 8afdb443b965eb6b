#include "core/log.hpp"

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
  if (debugEnabled()) {
    write("debug", line);
  }
}
void info(std::string_view line) { write("info", line); }
void error(std::string_view line) { write("error", line); }

}  // namespace zemo::log
