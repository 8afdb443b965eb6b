/*
 * Implements WindowPort in memory, so window logic can be tested without a display. The getters
 * report public fields that a test may set directly. The changes that return bool share one path
 * that logs the call, then either refuses it or updates the field and runs the callback.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/window_port.hpp"

namespace zemo::testing {

// A window without a display: it keeps what it is told and logs every change in order.
class FakeWindow final : public WindowPort {
 public:
  std::vector<PhysicalRect> screens{{0, 0, 1920, 1080}};
  // When false, outerPosition() reports nothing, yet moveTo still succeeds and updates the stored
  // position.
  bool positionable = true;
  PhysicalPoint position{10, 20};
  PhysicalSize size{1024, 800};
  int scale = 1;
  bool maximized = false;
  bool minimized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
  // Matched as a prefix of the logged text: "fullscreen" refuses both directions, "fullscreen on"
  // only the switch to fullscreen. Empty refuses nothing.
  std::string refuse;  // the change named here fails ("move", "resize", ...)
  std::vector<std::string> calls;
  // Receives the text of the change once the field holds its new value, so it can read the updated
  // state. Refused changes and showAndFocus do not trigger it.
  std::function<void(const std::string&)> onCall;  // runs after each change, as platform signals do

  std::vector<PhysicalRect> monitors() const override { return screens; }
  bool canPosition() const override { return positionable; }
  std::optional<PhysicalPoint> outerPosition() const override {
    return positionable ? std::optional(position) : std::nullopt;
  }
  PhysicalSize innerSize() const override { return size; }
  int scaleFactor() const override { return scale; }
  bool isMaximized() const override { return maximized; }
  bool isMinimized() const override { return minimized; }
  bool isVisible() const override { return visible; }
  bool isDecorated() const override { return decorated; }
  bool isFullscreen() const override { return fullscreen; }

  bool setDecorated(bool value) override {
    return change("decorations " + yesNo(value), [&] { decorated = value; });
  }
  bool moveTo(PhysicalPoint to) override {
    return change("move " + std::to_string(to.x) + "," + std::to_string(to.y), [&] { position = to; });
  }
  bool resizeTo(PhysicalSize to) override {
    return change("resize " + std::to_string(to.width) + "x" + std::to_string(to.height), [&] { size = to; });
  }
  bool maximize() override {
    return change("maximize", [&] { maximized = true; });
  }
  bool setFullscreen(bool value) override {
    return change("fullscreen " + yesNo(value), [&] { fullscreen = value; });
  }
  void showAndFocus() override {
    calls.emplace_back("show");
    visible = true;
  }

 private:
  static std::string yesNo(bool value) { return value ? "on" : "off"; }
  template <typename Apply>
  bool change(std::string call, Apply apply) {
    // rfind with position 0 can match only at the start, which makes this a prefix test. An empty
    // string is a prefix of everything, hence the separate check. With refuse set to "move",
    // moving to 5,6 logs "move 5,6 (refused)", leaves position alone and returns false.
    const bool refused = !refuse.empty() && call.rfind(refuse, 0) == 0;
    calls.push_back(refused ? call + " (refused)" : call);
    if (!refused) {
      apply();
      if (onCall) {
        onCall(call);
      }
    }
    return !refused;
  }
};

}  // namespace zemo::testing
