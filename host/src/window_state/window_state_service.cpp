/*
 * Remembers each window's geometry by label from one run to the next. initialize fills cache_ from
 * the file, onWindowCreated restores a window from it or measures a new one, window events keep it
 * current, and the exit event writes it back through save. cacheLock_ guards cache_ alone.
 * windows_ and restoring_ are used without a lock, so the calls that touch them must not overlap,
 * and a window must stay alive until its Destroyed event removes the pointer.
 */
#include "window_state/window_state_service.hpp"

#include <algorithm>
#include <limits>

#include "core/error_texts.hpp"
#include "core/log.hpp"
#include "window_state/restore_planner.hpp"
#include "window_state/window_state_json.hpp"

namespace zemo {
namespace {

// Clamping avoids the wrap of a plain cast: -5 becomes 0, not a huge side.
std::uint32_t toSide(std::int64_t value) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t toCoordinate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// A maximised, full-screen or minimised window does not show its normal geometry.
bool showsNormalGeometry(const WindowPort& window) {
  return !window.isMaximized() && !window.isFullscreen() && !window.isMinimized();
}

// Holds the flag true for its own lifetime and clears it on every way out, exceptions included.
// While it is set, onWindowEvent drops moves and resizes. The destructor writes false, not the
// earlier value, so guards on one flag must not be nested.
class RestoringGuard {
 public:
  explicit RestoringGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~RestoringGuard() { flag_ = false; }
  RestoringGuard(const RestoringGuard&) = delete;
  RestoringGuard& operator=(const RestoringGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

WindowStateService::WindowStateService(WindowStateFlags flags, FolderResolver configFolder,
                                       std::string fileName)
    : flags_(flags), configFolder_(std::move(configFolder)), fileName_(std::move(fileName)) {}

// The resolver is asked anew on each call. A missing resolver and one that finds no folder both
// give no path.
std::optional<std::filesystem::path> WindowStateService::file() const {
  auto folder = configFolder_ ? configFolder_() : std::nullopt;
  if (!folder) {
    return std::nullopt;
  }
  return *folder / fileName_;
}

// An unknown folder or an unreadable file does not stop the start; the service then begins with an
// empty cache. save, by contrast, fails when the folder is unknown.
Result<void> WindowStateService::initialize(const nlohmann::json&) {
  const auto path = file();
  if (!path) {
    return {};
  }
  // The file is read before the lock is taken, so nobody waits for the disk.
  auto loaded = loadWindowStateFile(*path);
  std::lock_guard guard(cacheLock_);
  if (!loaded) {
    // Treated as absent; the next exit replaces it.
    log::info(texts::windowStateIgnored(loaded.error()));
    cache_.clear();
    return {};
  }
  cache_ = std::move(*loaded);
  return {};
}

void WindowStateService::onEvent(LifecycleEvent event, std::string_view) {
  if (event != LifecycleEvent::Exit) {
    return;
  }
  // A failed save is only logged, as an event handler has no result to return.
  if (auto saved = save(); !saved) {
    log::error(texts::windowStateNotSaved(saved.error()));
  }
}

// A state that is absent or neutral is replaced by a measurement; any other is planned and
// applied. A label used again takes over the new window's pointer.
void WindowStateService::onWindowCreated(std::string_view label, WindowPort& window) {
  windows_.insert_or_assign(std::string(label), &window);
  std::optional<SavedWindowState> saved;
  {
    // The state is copied out and the lock released before the window is touched, since
    // onWindowEvent takes the same lock.
    std::lock_guard guard(cacheLock_);
    if (auto found = cache_.find(label); found != cache_.end()) {
      saved = found->second;
    }
  }
  // Lasts to the end of the method, so events raised by the restoring steps or by showing the
  // window do not overwrite the saved geometry.
  RestoringGuard restoring(restoring_);
  if (saved && !saved->isNeutral()) {
    // Not yet restored, the window has the decorations its configuration gave it.
    const RestorePlan plan =
        planRestore(*saved, flags_, window.monitors(), window.canPosition(), window.isDecorated(),
                    window.scaleFactor());
    // A refused step is logged and the window is still shown.
    if (!applyRestore(plan, window)) {
      log::info(texts::windowStatePartlyApplied(label));
    }
  } else {
    // Stored at once because move and resize events only update an entry that exists.
    SavedWindowState measured = measure(window);
    std::lock_guard guard(cacheLock_);
    cache_.insert_or_assign(std::string(label), measured);
  }
  // Shown whatever was saved: a window saved hidden would leave a running app nobody can reach.
  window.showAndFocus();
  std::lock_guard guard(cacheLock_);
  // try_emplace leaves an existing entry alone, so the geometry from above is not lost.
  cache_.try_emplace(std::string(label), SavedWindowState::neutral());
}

void WindowStateService::onWindowEvent(std::string_view label, const WindowEvent& event) {
  // Events for a label that is not registered, such as one already destroyed, are ignored.
  const auto open = windows_.find(label);
  if (open == windows_.end()) {
    return;
  }
  WindowPort& window = *open->second;
  switch (event.kind) {
    case WindowEvent::Kind::Resized: {
      // Sizes seen during a restore, or while maximised, full-screen or minimised, would replace
      // the normal size the window should reopen with.
      if (!flags_.has(WindowStateFlags::kSize) || restoring_ || !showsNormalGeometry(window) ||
          event.size.width <= 0 || event.size.height <= 0) {
        return;
      }
      std::lock_guard guard(cacheLock_);
      if (auto found = cache_.find(label); found != cache_.end()) {
        found->second.width = toSide(event.size.width);
        found->second.height = toSide(event.size.height);
      }
      return;
    }
    case WindowEvent::Kind::Moved: {
      // A maximised window's move is kept: prev_x/prev_y then hold where it returns to.
      if (!flags_.has(WindowStateFlags::kPosition) || restoring_ || window.isMinimized() ||
          window.isFullscreen()) {
        return;
      }
      std::lock_guard guard(cacheLock_);
      if (auto found = cache_.find(label); found != cache_.end()) {
        SavedWindowState& state = found->second;
        // The old position must be copied before it is overwritten. If a window at x 100 is
        // maximised and moves to 0, prevX becomes 100 and x 0, and planRestore later uses 100.
        state.prevX = state.x;
        state.prevY = state.y;
        state.x = toCoordinate(event.position.x);
        state.y = toCoordinate(event.position.y);
      }
      return;
    }
    case WindowEvent::Kind::CloseRequested: {
      SavedWindowState state;
      {
        std::lock_guard guard(cacheLock_);
        // A missing entry is created here with default values.
        state = cache_[std::string(label)];
      }
      // Runs without the lock, on a copy, because it calls into the window; the result is stored
      // afterwards.
      updateFromWindow(state, window);
      std::lock_guard guard(cacheLock_);
      cache_[std::string(label)] = state;
      return;
    }
    case WindowEvent::Kind::Destroyed:
      // Only the pointer goes. The cache entry stays, so save still writes the closed window's
      // last state.
      windows_.erase(open);
      return;
  }
}

// Starts from a copy of the cache, so closed windows keep their entries, and refreshes those still
// open. The cache is updated before the file is written, so it holds the new states even if
// storing fails.
Result<void> WindowStateService::save() {
  const auto path = file();
  if (!path) {
    return fail(std::string(texts::kConfigFolderUnknown));
  }
  WindowStateMap states = this->states();
  for (const auto& [label, window] : windows_) {
    updateFromWindow(states[label], *window);
  }
  {
    std::lock_guard guard(cacheLock_);
    cache_ = states;
  }
  return storeWindowStateFile(*path, serializeWindowStates(states));
}

// Returns a copy, which the caller can use without the lock.
WindowStateMap WindowStateService::states() const {
  std::lock_guard guard(cacheLock_);
  return cache_;
}

// Changes only the properties whose flag is on; the others keep their earlier values. prevX and
// prevY are left to the move events.
void WindowStateService::updateFromWindow(SavedWindowState& state, const WindowPort& window) const {
  if (flags_.has(WindowStateFlags::kMaximized)) {
    state.maximized = window.isMaximized();
  }
  if (flags_.has(WindowStateFlags::kFullscreen)) {
    state.fullscreen = window.isFullscreen();
  }
  if (flags_.has(WindowStateFlags::kDecorations)) {
    state.decorated = window.isDecorated();
  }
  if (flags_.has(WindowStateFlags::kVisible)) {
    state.visible = window.isVisible();
  }
  // Otherwise the last normal geometry stays, so the window reopens there.
  if (!showsNormalGeometry(window)) {
    return;
  }
  if (flags_.has(WindowStateFlags::kSize)) {
    const PhysicalSize size = window.innerSize();
    // An empty size is not a real measurement, so the earlier one stays.
    if (size.width > 0 && size.height > 0) {
      state.width = toSide(size.width);
      state.height = toSide(size.height);
    }
  }
  if (flags_.has(WindowStateFlags::kPosition)) {
    // Where the window reports no position, the earlier one stays.
    if (auto position = window.outerPosition()) {
      state.x = toCoordinate(position->x);
      state.y = toCoordinate(position->y);
    }
  }
}

// Unlike updateFromWindow, fills every field whatever the flags say, as there is no earlier state
// to keep.
SavedWindowState WindowStateService::measure(const WindowPort& window) const {
  SavedWindowState state;
  const PhysicalSize size = window.innerSize();
  state.width = toSide(size.width);
  state.height = toSide(size.height);
  if (auto position = window.outerPosition()) {
    state.x = toCoordinate(position->x);
    state.y = toCoordinate(position->y);
  }
  // With no earlier move known, a maximised window returns to where it was measured.
  state.prevX = state.x;
  state.prevY = state.y;
  state.maximized = window.isMaximized();
  state.visible = true;  // it is shown right after
  state.decorated = window.isDecorated();
  state.fullscreen = window.isFullscreen();
  return state;
}

}  // namespace zemo
