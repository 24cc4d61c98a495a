// Wheel modes, motion gestures and the horizontal-scroll worker.
//
// The raw-input thread calls WheelModeStep / MotionStep with plain values; the mouse hook asks
// WheelModeActive / MotionModeActive whether to swallow the system's wheel and motion events. The
// arithmetic is kept in pure functions (…Decide) so it can be checked without a desktop; the entry
// points apply the decision to the library-wide mode variables (modes.h) and send through the
// injector seam (inject.h) and the horizontal-step queue (hscroll.h).
//
// The horizontal-scroll worker runs its whole choice of target window and message over a small
// window seam (WindowSystem), so the per-application rules are tested against a fake window tree;
// the Windows implementation only answers the questions and posts the messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "misc/text.h"

namespace kt::input {

// --- Wheel modes ------------------------------------------------------------------------------------

inline constexpr uint16_t kVkVolumeDown = 0xAE;
inline constexpr uint16_t kVkVolumeUp = 0xAF;
inline constexpr uint16_t kVkPageUp = 0x21;    // VK_PRIOR
inline constexpr uint16_t kVkPageDown = 0x22;  // VK_NEXT
inline constexpr uint16_t kVkBrowserBack = 0xA6;
inline constexpr uint16_t kVkBrowserForward = 0xA7;

// What one wheel turn does in a wheel mode: tap `tap_vk` (0 = none), queue `hscroll` horizontal
// steps (0 = none), and the new value of the wheel-used flag.
struct WheelDecision {
  uint16_t tap_vk = 0;
  int32_t hscroll = 0;
  int32_t wheel_used = 0;
};
WheelDecision WheelModeDecide(int32_t mode, int32_t option, int32_t wheel_used, int32_t delta);

// Raw-input thread, for every raw record with a wheel turn (signed delta). Does nothing while the
// wheel mode is 0.
void WheelModeStep(int32_t delta);
// Mouse hook: the system's wheel events are swallowed while this is true.
bool WheelModeActive();

// --- Motion gestures ---------------------------------------------------------------------------------

inline constexpr int32_t kMotionStepCounts = 20;  // counts of motion per volume tap / scroll step

struct MotionState {
  int32_t x = 0;
  int32_t y = 0;
  int32_t direction = 0;  // 0 none yet, 1 right, 2 left, 3 down, 4 up
};
// What one motion record does: `volume_taps` taps of `volume_vk`, and in scroll mode one wheel
// record of `wheel_steps` (sent also when 0) followed by `hscroll` queued horizontal steps.
struct MotionDecision {
  uint16_t volume_vk = 0;
  int32_t volume_taps = 0;
  bool send_wheel = false;
  int32_t wheel_steps = 0;
  int32_t hscroll = 0;
};
// Updates `state` with (dx, dy) and answers what to send in motion mode `mode`.
MotionDecision MotionDecide(int32_t mode, MotionState& state, int32_t dx, int32_t dy);

// Raw-input thread, for every raw record with motion while the motion mode is non-zero.
void MotionStep(int32_t dx, int32_t dy);
// Mouse hook: pointer motion is swallowed while this is true (slow-down has its own test).
bool MotionModeActive();

// --- Horizontal-scroll worker ---------------------------------------------------------------------

// Window handles as plain numbers; 0 is no window.
using WindowId = uintptr_t;

// Message and parameter values as the system defines them (checked against <windows.h> on Windows).
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmHScroll = 0x0114;
inline constexpr uint32_t kWmMouseWheel = 0x020A;
inline constexpr uint32_t kWmMouseHWheel = 0x020E;
inline constexpr uint32_t kSbLineLeft = 0;
inline constexpr uint32_t kSbLineRight = 1;
inline constexpr uint32_t kSbEndScroll = 8;
inline constexpr uint32_t kMkShift = 0x0004;
inline constexpr uint32_t kMkControl = 0x0008;
inline constexpr uint32_t kMkMButton = 0x0010;
inline constexpr uint32_t kScrollbarVerticalStyle = 0x1;  // style bit 0: a vertical scrollbar

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

struct PostedMessage {
  WindowId window = 0;
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  bool operator==(const PostedMessage&) const = default;
};

// (low word, high word) packed as the system's MAKEWPARAM / MAKELPARAM do.
uintptr_t MakeWParam(uint32_t low, int32_t high);
intptr_t MakeLParam(int32_t low, int32_t high);

// What the worker asks of the desktop. Every query on a window that does not exist answers 0 / "" /
// false; posting to it delivers nothing.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual WindowId Foreground() = 0;
  virtual Point CursorPos() = 0;
  virtual WindowId WindowFromPoint(Point screen) = 0;
  // The focus of the foreground window's thread, found by GetGUIThreadInfo or, when that answers 0,
  // GetFocus while attached to that thread's input.
  virtual WindowId FocusOf(WindowId foreground) = 0;
  virtual WindowId Parent(WindowId w) = 0;
  // Up to 100 characters of the class name.
  virtual WString ClassName(WindowId w) = 0;
  virtual uint32_t Style(WindowId w) = 0;
  virtual bool IsVisible(WindowId w) = 0;
  // Descendants of `w` in the order EnumChildWindows visits them; the visit stops when `visit`
  // answers false.
  virtual void EnumChildren(WindowId w, const std::function<bool(WindowId)>& visit) = 0;
  virtual Point ScreenToClient(WindowId w, Point p) = 0;
  virtual Point ClientToScreen(WindowId w, Point p) = 0;
  virtual void Post(const PostedMessage& m) = 0;
};

WindowSystem& CurrentWindowSystem();
// Installs `ws` (not owned); null restores the default (no desktop natively). Answers the previous.
WindowSystem* SetWindowSystem(WindowSystem* ws);

// The scrollbar test over the children of `parent`: the last horizontal scrollbar seen, or the first
// visible one (which ends the search); 0 when none.
WindowId FindHorizontalScrollbar(WindowSystem& ws, WindowId parent);

// One horizontal step (direction: the sign of `steps`; 0 does nothing) through `ws`.
void PerformHScrollStep(WindowSystem& ws, int32_t steps);

// The worker's loop: resets the wake event, then for every wake-up takes the whole counter and
// performs one step in its direction. Runs until `stop` (null: forever) becomes true; the wait is
// sliced so that a stop is seen within about 100 ms.
void RunHScrollWorker(const std::atomic<bool>* stop);
// Starts the library's worker thread once (later calls do nothing); it never ends.
void StartHScrollWorker();

}  // namespace kt::input
