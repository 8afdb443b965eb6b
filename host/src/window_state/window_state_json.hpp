#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "window_state/saved_window_state.hpp"

namespace zemo {

// Reads the geometry file's text: one object of labels, each state an object with all ten members
// (unknown members ignored) or an array of the ten values in member order. Anything else, a value of
// the wrong type or out of its range included, fails as a whole with a text saying what was wrong.
Result<WindowStateMap> parseWindowStates(std::string_view text);

// Pretty-printed with two-space indentation, members in file order, no line break at the end.
std::string serializeWindowStates(const WindowStateMap& states);

}  // namespace zemo
