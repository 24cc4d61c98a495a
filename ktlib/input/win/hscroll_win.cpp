// The horizontal-scroll worker's view of the desktop: focus, classes, scrollbars, posting.
#include <windows.h>

#include "input/scroll_motion.h"

namespace kt::input {

// These asserts tie the portable message, scroll-code, key-flag and style constants to the Windows
// values. Motion code written against the portable names then posts exactly what the system
// expects, and any mismatch stops the Windows build.
static_assert(kWmMouseMove == WM_MOUSEMOVE && kWmHScroll == WM_HSCROLL);
static_assert(kWmMouseWheel == WM_MOUSEWHEEL && kWmMouseHWheel == WM_MOUSEHWHEEL);
static_assert(kSbLineLeft == SB_LINELEFT && kSbLineRight == SB_LINERIGHT && kSbEndScroll == SB_ENDSCROLL);
static_assert(kMkShift == MK_SHIFT && kMkControl == MK_CONTROL && kMkMButton == MK_MBUTTON);
static_assert(kScrollbarVerticalStyle == SBS_VERT);

namespace {

HWND H(WindowId w) { return reinterpret_cast<HWND>(w); }
WindowId Id(HWND h) { return reinterpret_cast<WindowId>(h); }

// This is the EnumChildWindows callback. `data` carries the address of the caller's std::function.
// Answering FALSE when the visitor returns false stops the enumeration early.
BOOL CALLBACK VisitChild(HWND child, LPARAM data) {
  return (*reinterpret_cast<const std::function<bool(WindowId)>*>(data))(Id(child)) ? TRUE : FALSE;
}

class Desktop final : public WindowSystem {
 public:
  WindowId Foreground() override { return Id(GetForegroundWindow()); }

  Point CursorPos() override {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
  }

  WindowId WindowFromPoint(Point screen) override { return Id(::WindowFromPoint(POINT{screen.x, screen.y})); }

  // The focused window is read from the foreground window's thread with GetGUIThreadInfo. GetFocus
  // is used only when that call fails or reports no focus.
  WindowId FocusOf(WindowId foreground) override {
    const DWORD thread = GetWindowThreadProcessId(H(foreground), nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(thread, &info) && info.hwndFocus) return Id(info.hwndFocus);
    // Some threads answer no focus there; GetFocus sees it once the input states are attached.
    const DWORD self = GetCurrentThreadId();
    // A thread of 0 means the owner lookup failed. The worker's own thread needs no attaching, so
    // GetFocus can read its state directly.
    if (thread == 0 || thread == self) return Id(GetFocus());
    // When attaching fails, the answer is 0 (no focus), not this thread's own focus.
    if (!AttachThreadInput(self, thread, TRUE)) return 0;
    const HWND focus = GetFocus();
    // The threads are detached straight after the one GetFocus call, so their input states are
    // shared only for that read.
    AttachThreadInput(self, thread, FALSE);
    return Id(focus);
  }

  WindowId Parent(WindowId w) override { return w ? Id(GetParent(H(w))) : 0; }

  WString ClassName(WindowId w) override {
    if (!w) return {};
    wchar_t name[100];
    // Class names longer than the 100-unit buffer come back truncated. A result of 0 means failure
    // and gives an empty name.
    const int n = GetClassNameW(H(w), name, 100);
    return n > 0 ? WString(name, static_cast<size_t>(n)) : WString();
  }

  uint32_t Style(WindowId w) override { return w ? static_cast<uint32_t>(GetWindowLongW(H(w), GWL_STYLE)) : 0; }

  bool IsVisible(WindowId w) override { return w && IsWindowVisible(H(w)); }

  void EnumChildren(WindowId w, const std::function<bool(WindowId)>& visit) override {
    if (!w) return;
    // Passing the address of `visit` is valid because EnumChildWindows finishes before it returns.
    // It also visits children of children, not just direct ones.
    EnumChildWindows(H(w), VisitChild, reinterpret_cast<LPARAM>(&visit));
  }

  Point ScreenToClient(WindowId w, Point p) override {
    POINT q{p.x, p.y};
    ::ScreenToClient(H(w), &q);
    return {q.x, q.y};
  }

  Point ClientToScreen(WindowId w, Point p) override {
    POINT q{p.x, p.y};
    ::ClientToScreen(H(w), &q);
    return {q.x, q.y};
  }

  // A null window would post to this thread's own queue; "no window" delivers nothing.
  void Post(const PostedMessage& m) override {
    // PostMessageW queues the message and does not wait for the target. Its result is ignored, so
    // a window that has gone away loses the message silently.
    if (m.window) PostMessageW(H(m.window), m.message, m.wparam, m.lparam);
  }
};

}  // namespace

// The Desktop is built on first use as a function-local static and is shared by every caller until
// exit.
WindowSystem& DefaultWindowSystem() {
  static Desktop desktop;
  return desktop;
}

}  // namespace kt::input
