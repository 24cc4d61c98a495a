/*
 * Turns wheel turns and pointer motion into key taps, wheel records and horizontal scroll steps
 * while a mode is held, and runs the worker that carries out horizontal steps. WheelModeStep and
 * MotionStep read the relaxed mode variables, pass plain values to the pure Decide functions, and
 * write the updated state back. They then send through the injector or queue horizontal steps. The
 * worker thread wakes when steps are queued, and PerformHScrollStep picks a target window through
 * the installable WindowSystem and posts line-scroll or wheel messages to it.
 */
#include "input/scroll_motion.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "input/executor.h"
#include "input/hscroll.h"
#include "input/inject.h"
#include "input/modes.h"

namespace kt::input {

namespace {

// Keeps the accumulated motion from wrapping. For example, INT32_MAX plus 5 stays INT32_MAX
// instead of turning negative.
int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// --- Wheel modes ------------------------------------------------------------------------------------

WheelDecision WheelModeDecide(int32_t mode, int32_t option, int32_t wheel_used, int32_t delta) {
  // The incoming flag is carried through, so mode 0 or a zero delta leaves wheel_used as it was.
  WheelDecision d;
  d.wheel_used = wheel_used;
  if (mode == 0) return d;
  switch (mode) {
    case 1:
      if (delta > 0) d.tap_vk = kVkVolumeUp;
      if (delta < 0) d.tap_vk = kVkVolumeDown;
      break;
    case 2:
      if (delta > 0) d.tap_vk = kVkPageUp;
      if (delta < 0) d.tap_vk = kVkPageDown;
      break;
    case 3:
      // Wheel away from the user scrolls left.
      d.hscroll = delta > 0 ? -1 : 1;
      break;
    case 4:
      // One back or forward per hold of the button.
      if (wheel_used != 0) break;
      // Option 1 reverses the direction: turning away from the user goes back instead of forward.
      if (delta > 0) d.tap_vk = option == 1 ? kVkBrowserBack : kVkBrowserForward;
      if (delta < 0) d.tap_vk = option == 1 ? kVkBrowserForward : kVkBrowserBack;
      break;
    default:
      break;
  }
  // Tells the executor on release that this hold scrolled (mode 1 then does not mute).
  if (delta != 0) d.wheel_used = 1;
  return d;
}

void WheelModeStep(int32_t delta) {
  ModeState& m = g_modes;
  // All three mode values are read separately, so each wheel record works on its own snapshot.
  // wheel_used is written back even when it is unchanged.
  const WheelDecision d = WheelModeDecide(Get(m.wheel_mode), Get(m.wheel_option), Get(m.wheel_used), delta);
  if (d.tap_vk != 0) kt_tap_key(d.tap_vk);
  if (d.hscroll != 0) kt_queue_hscroll(d.hscroll);
  Put(m.wheel_used, d.wheel_used);
}

bool WheelModeActive() { return Get(g_modes.wheel_mode) != 0; }

// --- Motion gestures ---------------------------------------------------------------------------------

MotionDecision MotionDecide(int32_t mode, MotionState& state, int32_t dx, int32_t dy) {
  MotionDecision d;
  // Counts accumulate across records until they are used up by a step.
  state.x = Saturate(int64_t{state.x} + dx);
  state.y = Saturate(int64_t{state.y} + dy);
  const int32_t x = state.x;
  const int32_t y = state.y;
  // A tie in magnitude goes to the vertical test. Example: x = 25, y = 10 sets direction 1 and
  // sends nothing. The direction only gates the start, because the modes below do not look at its
  // value.
  if (state.direction == 0) {
    // The first step past the threshold only starts the gesture; its counts stay accumulated.
    if (std::llabs(x) > std::llabs(y)) {
      if (x > kMotionStepCounts) state.direction = 1;
      else if (x < -kMotionStepCounts) state.direction = 2;
    } else {
      if (y > kMotionStepCounts) state.direction = 3;
      else if (y < -kMotionStepCounts) state.direction = 4;
    }
    return d;
  }
  // Only y is consumed in volume mode. x keeps accumulating, and Saturate holds it at the limits.
  // Division truncates toward zero and the remainder keeps the sign of y. Example: y = 45 gives 2
  // down taps with 5 left; y = -45 gives 2 up taps with -5 left.
  if (mode == 1) {
    // Towards the user lowers the volume. Exactly +20 is not yet a step, exactly -20 is.
    if (y > kMotionStepCounts) {
      d.volume_vk = kVkVolumeDown;
      d.volume_taps = y / kMotionStepCounts;
      state.y = y % kMotionStepCounts;
    } else if (y <= -kMotionStepCounts) {
      d.volume_vk = kVkVolumeUp;
      d.volume_taps = -(y / kMotionStepCounts);
      state.y = y % kMotionStepCounts;
    }
  } else if (mode == 2) {
    // Both axes are used up in whole steps of 20. Example: x = -47, y = 33 gives ny = 1 and nx =
    // -2, leaves y = 13 and x = -7, and sends a wheel of -1 (downward) and queues -2 horizontal
    // steps. The wheel record is sent even when ny is 0.
    const int32_t ny = y / kMotionStepCounts;
    const int32_t nx = x / kMotionStepCounts;
    state.y = y % kMotionStepCounts;
    state.x = x % kMotionStepCounts;
    d.send_wheel = true;
    d.wheel_steps = -ny;
    d.hscroll = nx;
  }
  return d;
}

void MotionStep(int32_t dx, int32_t dy) {
  ModeState& m = g_modes;
  const int32_t mode = Get(m.motion_mode);
  if (mode == 0) return;
  // The step works on a local copy and stores all three values afterwards, so the hook sees one
  // record's update only after the decision is made.
  MotionState s{Get(m.motion_x), Get(m.motion_y), Get(m.motion_direction)};
  const MotionDecision d = MotionDecide(mode, s, dx, dy);
  Put(m.motion_x, s.x);
  Put(m.motion_y, s.y);
  Put(m.motion_direction, s.direction);
  // Each 20-count step becomes a separate key tap.
  for (int32_t i = 0; i < d.volume_taps; ++i) kt_tap_key(d.volume_vk);
  if (d.send_wheel) kt_send_wheel(d.wheel_steps);
  // A zero count would only wake the worker for nothing.
  if (d.hscroll != 0) kt_queue_hscroll(d.hscroll);
}

bool MotionModeActive() { return Get(g_modes.motion_mode) != 0; }

// --- Horizontal-scroll worker ---------------------------------------------------------------------

uintptr_t MakeWParam(uint32_t low, int32_t high) {
  // Each half is cut to 16 bits. A negative high word keeps its two's-complement bits, so
  // MakeWParam(8, -120) gives 0xFF880008.
  return static_cast<uintptr_t>((low & 0xFFFFu) | ((static_cast<uint32_t>(high) & 0xFFFFu) << 16));
}

intptr_t MakeLParam(int32_t low, int32_t high) {
  // The 32-bit value the system builds, sign-extended to a pointer-sized parameter.
  const uint32_t v = (static_cast<uint32_t>(low) & 0xFFFFu) | ((static_cast<uint32_t>(high) & 0xFFFFu) << 16);
  // Converting through int32_t makes a high word of 0x8000 or more produce a negative lparam on
  // 64-bit. Example: MakeLParam(10, -1) gives 0xFFFF000A, read as a negative number.
  return static_cast<intptr_t>(static_cast<int32_t>(v));
}

namespace {

// Class names are compared whole and case-sensitively, in the same way as StartsWith below.
const KT_WCHAR* const kScrollbarClasses[] = {KT_TEXT("ScrollBar"), KT_TEXT("NUIScrollbar"), KT_TEXT("TScrollBar")};

bool StartsWith(const WString& s, WStringView prefix) { return s.size() >= prefix.size() && WStringView(s).substr(0, prefix.size()) == prefix; }

bool IsScrollbarClass(const WString& cls) {
  for (const KT_WCHAR* c : kScrollbarClasses)
    if (cls == c) return true;
  return false;
}

// True when `ancestor` is one of `w`'s parents; bounded against a parent chain that loops.
bool HasAncestor(WindowSystem& ws, WindowId w, WindowId ancestor) {
  if (ancestor == 0) return false;
  WindowId p = ws.Parent(w);
  for (int depth = 0; p != 0 && depth < 4096; ++depth) {
    if (p == ancestor) return true;
    p = ws.Parent(p);
  }
  return false;
}

intptr_t AsParam(WindowId w) { return static_cast<intptr_t>(w); }

void PostLineScroll(WindowSystem& ws, WindowId to, bool right, WindowId scrollbar) {
  // Each step is a line scroll followed by an end-scroll. Both carry the scrollbar handle as
  // lparam, which is 0 when no scrollbar was found.
  ws.Post({to, kWmHScroll, MakeWParam(right ? kSbLineRight : kSbLineLeft, 0), AsParam(scrollbar)});
  ws.Post({to, kWmHScroll, MakeWParam(kSbEndScroll, 0), AsParam(scrollbar)});
}

// With this seam every query answers 0. PerformHScrollStep then ends in PostLineScroll to window
// 0, and that post is dropped.
class NoDesktop final : public WindowSystem {
 public:
  WindowId Foreground() override { return 0; }
  Point CursorPos() override { return {}; }
  WindowId WindowFromPoint(Point) override { return 0; }
  WindowId FocusOf(WindowId) override { return 0; }
  WindowId Parent(WindowId) override { return 0; }
  WString ClassName(WindowId) override { return {}; }
  uint32_t Style(WindowId) override { return 0; }
  bool IsVisible(WindowId) override { return false; }
  void EnumChildren(WindowId, const std::function<bool(WindowId)>&) override {}
  Point ScreenToClient(WindowId, Point p) override { return p; }
  Point ClientToScreen(WindowId, Point p) override { return p; }
  void Post(const PostedMessage&) override {}
};

// Null means no seam has been installed, and CurrentWindowSystem then falls back to the platform
// default.
std::atomic<WindowSystem*> g_window_system{nullptr};

}  // namespace

#if defined(_WIN32)
WindowSystem& DefaultWindowSystem();  // input/win/hscroll_win.cpp
#else
WindowSystem& DefaultWindowSystem() {
  static NoDesktop none;
  return none;
}
#endif

WindowSystem& CurrentWindowSystem() {
  WindowSystem* ws = g_window_system.load();
  return ws ? *ws : DefaultWindowSystem();
}

WindowSystem* SetWindowSystem(WindowSystem* ws) { return g_window_system.exchange(ws); }

WindowId FindHorizontalScrollbar(WindowSystem& ws, WindowId parent) {
  // A null parent would walk every top-level window instead of one window's children.
  if (parent == 0) return 0;
  WindowId found = 0;
  // Non-scrollbars and vertical bars are skipped. Each horizontal bar overwrites found, and the
  // search stops only at a visible one, so a hidden bar is kept only when no later bar replaces
  // it.
  ws.EnumChildren(parent, [&](WindowId w) {
    if (!IsScrollbarClass(ws.ClassName(w)) || (ws.Style(w) & kScrollbarVerticalStyle) != 0) return true;
    found = w;
    return !ws.IsVisible(w);
  });
  return found;
}

void PerformHScrollStep(WindowSystem& ws, int32_t steps) {
  if (steps == 0) return;
  const bool right = steps > 0;
  const WindowId foreground = ws.Foreground();
  const Point cursor = ws.CursorPos();
  const WindowId under = ws.WindowFromPoint(cursor);
  const WindowId focus = ws.FocusOf(foreground);
  const WString focus_class = ws.ClassName(focus);

  const WindowId focus_parent = ws.Parent(focus);
  // Searching the focus window's parent also finds scrollbars that are siblings of the focus
  // window. A focus window with no parent is searched itself.
  const WindowId scrollbar = FindHorizontalScrollbar(ws, focus_parent != 0 ? focus_parent : focus);

  WindowId target = 0;
  WindowId param = 0;
  if (scrollbar == 0) {
    // Without a scrollbar, these two class combinations send the step to the window under the
    // cursor instead of the focus window.
    const bool tib_page = ws.ClassName(under) == KT_TEXT("TibDrawBox") && focus_class == KT_TEXT("TPageControl");
    target = (tib_page || focus_class == KT_TEXT("DirectUIHWND")) ? under : focus;
  } else if (HasAncestor(ws, scrollbar, focus)) {
    // The scrollbar belongs to the focus window itself: the line scroll goes to the window under
    // the cursor (target stays 0).
    param = scrollbar;
    // For this foreground class, a Control+wheel message also goes straight to the scrollbar, in
    // addition to the line scroll. A right step uses a negative delta.
    if (StartsWith(ws.ClassName(foreground), KT_TEXT("illustrator")))
      ws.Post({scrollbar, kWmMouseWheel, MakeWParam(kMkControl, right ? -kWheelDelta : kWheelDelta), 0});
  } else {
    param = scrollbar;
    const WindowId bar_parent = ws.Parent(scrollbar);
    // A scrollbar of this class goes to the focus window inside a parent class starting with
    // "excel", and to the scrollbar's own parent otherwise.
    if (ws.ClassName(scrollbar) == KT_TEXT("NUIScrollbar"))
      target = StartsWith(ws.ClassName(bar_parent), KT_TEXT("excel")) ? focus : bar_parent;
    else
      target = focus_class == KT_TEXT("VISIOG") ? focus : bar_parent;
  }

  // Here target is still 0 because the scrollbar has the focus window as an ancestor, so the step
  // goes to the window under the cursor.
  if (target == 0) {
    PostLineScroll(ws, under, right, param);
    return;
  }
  const WString target_class = ws.ClassName(target);
  // The two moves go 10 pixels apart in client coordinates while the middle-button flag is set.
  if (StartsWith(target_class, KT_TEXT("PGL"))) {
    // This one only pans by a middle-button drag.
    const Point p = ws.ScreenToClient(target, cursor);
    ws.Post({target, kWmMouseMove, kMkMButton, MakeLParam(p.x, p.y)});
    ws.Post({target, kWmMouseMove, kMkMButton, MakeLParam(right ? p.x + 10 : p.x - 10, p.y)});
    return;
  }
  if (target_class == KT_TEXT("MozillaWindowClass")) {
    // One horizontal wheel message with the cursor's screen position; a positive delta scrolls
    // right.
    ws.Post({target, kWmMouseHWheel, MakeWParam(0, right ? kWheelDelta : -kWheelDelta), MakeLParam(cursor.x, cursor.y)});
    return;
  }
  if (ws.ClassName(ws.Parent(target)) == KT_TEXT("iTunes")) {
    // The wheel goes to the window under the cursor, with Shift held, at its client point (2, 2)
    // converted to screen coordinates.
    const Point p = ws.ClientToScreen(under, Point{2, 2});
    ws.Post({under, kWmMouseWheel, MakeWParam(kMkShift, right ? -kWheelDelta : kWheelDelta), MakeLParam(p.x, p.y)});
    return;
  }
  WindowId receiver = target;
  // With a scrollbar, a DirectUIHWND target is handed the scrollbar itself. Any other target is
  // handed the scrollbar's parent when it has one.
  if (param != 0 && target_class == KT_TEXT("DirectUIHWND")) {
    receiver = param;
  } else if (param != 0) {
    const WindowId bar_parent = ws.Parent(param);
    if (bar_parent != 0) receiver = bar_parent;
  }
  PostLineScroll(ws, receiver, right, param);
}

void RunHScrollWorker(const std::atomic<bool>* stop) {
  WakeEvent& wake = HScrollWake();
  // Clears a signal left over from before the loop.
  wake.Reset();
  while (stop == nullptr || !stop->load()) {
    // A timed-out wait answers false and loops back to check stop.
    if (!wake.Wait(std::chrono::milliseconds(100))) continue;
    // One step per wake-up, however many were queued meanwhile.
    const int32_t steps = TakeHScrollSteps();
    // Only the sign of the count matters: a count of 5 still makes a single step to the right.
    if (steps != 0) PerformHScrollStep(CurrentWindowSystem(), steps);
  }
}

void StartHScrollWorker() {
  static std::once_flag once;
  // The thread is detached and runs with no stop flag, so it is never joined. call_once makes
  // every later call do nothing.
  std::call_once(once, [] { std::thread(RunHScrollWorker, nullptr).detach(); });
}

}  // namespace kt::input
