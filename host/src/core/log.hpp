#pragma once

#include <string_view>

namespace zemo::log {

// Lines go to standard error. Debug lines appear only when ZEMO_LOG=debug is set.
void debug(std::string_view line);
void info(std::string_view line);
void error(std::string_view line);

}  // namespace zemo::log
