#pragma once

namespace zemo {
// Keeps the process arguments for the command-line service and a restart; called by main first.
void setProcessArguments(int argc, char** argv);
}  // namespace zemo

namespace quorix {
// The host's entry: builds everything, runs the event loop, never returns (the loop's end exits).
[[noreturn]] void main();
}  // namespace quorix
