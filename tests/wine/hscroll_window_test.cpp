// The horizontal-scroll worker finds the focus window and its scrollbar on a real desktop and posts
// the application's message form to a real window.
#include <gtest/gtest.h>

#include <windows.h>
#include <windowsx.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "input/hscroll.h"
#include "input/scroll_motion.h"
#include "kt.h"

namespace {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<Seen> g_seen;

LRESULT CALLBACK RecordingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Only these three messages are recorded, and they are swallowed (return 0) rather than passed
  // to the default procedure; everything else gets default handling.
  if (msg == WM_HSCROLL || msg == WM_MOUSEHWHEEL || msg == WM_MOUSEWHEEL) {
    {
      std::lock_guard lock(g_mutex);
      g_seen.push_back({w, msg, wp, lp});
    }
    g_cv.notify_all();
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// Both the frame class and the focus class use the recording procedure, so a message sent to
// either window lands in `g_seen`.
void Register(const wchar_t* name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  RegisterClassW(&wc);  // a second registration of the same name fails harmlessly
}

// A frame with a focus child of `focus_class` and, when asked, a horizontal scrollbar beside it,
// owned and pumped by a thread of its own (as an application's UI thread would).
class Application {
 public:
  // Blocks until the thread has created the windows and set `focused`; the mutex makes those
  // writes visible here before the constructor returns.
  Application(const wchar_t* focus_class, bool with_scrollbar) {
    thread_ = std::thread([=, this] { Run(focus_class, with_scrollbar); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return ready_; });
  }
  ~Application() {
    // `thread_id_` was set before `ready_`, so it is valid here; `WM_QUIT` ends the thread's
    // `GetMessageW` loop, which then destroys the frame.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND frame = nullptr, focus = nullptr, scrollbar = nullptr;
  bool focused = false;

 private:
  // The windows must be created, focused and destroyed on this thread, because focus is per-thread
  // state and a window belongs to the thread that created it.
  void Run(const wchar_t* focus_class, bool with_scrollbar) {
    Register(L"QuillonTestFrame");
    Register(focus_class);
    const HINSTANCE inst = GetModuleHandleW(nullptr);
    frame = CreateWindowExW(0, L"QuillonTestFrame", L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300,
                            nullptr, nullptr, inst, nullptr);
    focus = CreateWindowExW(0, focus_class, L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, frame, nullptr, inst, nullptr);
    if (with_scrollbar)
      scrollbar = CreateWindowExW(0, L"ScrollBar", L"", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 210, 300, 16, frame,
                                  nullptr, inst, nullptr);
    SetForegroundWindow(frame);
    SetFocus(focus);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Checked from the owning thread, since `GetFocus` reports only the calling thread's focus.
    focused = GetForegroundWindow() == frame && GetFocus() == focus;
    thread_id_ = GetCurrentThreadId();
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // Destroying the frame also destroys its child windows.
    DestroyWindow(frame);
  }

  std::thread thread_;
  DWORD thread_id_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
};

// Queues `steps`, pulsing again until the worker (which may not be waiting yet) has delivered `n`.
std::vector<Seen> ScrollAndCollect(int steps, std::size_t n) {
  {
    std::lock_guard lock(g_mutex);
    // Cleared under the lock because the application thread appends to the same vector.
    g_seen.clear();
  }
  kt::input::StartHScrollWorker();
  kt_queue_hscroll(steps);
  std::unique_lock lock(g_mutex);
  // At most 100 waits of 50 ms, giving the worker about 5 seconds to deliver `n` messages.
  for (int i = 0; i < 100 && g_seen.size() < n; ++i) {
    if (g_cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return g_seen.size() >= n; })) break;
    // The lock is released across the pulse so the application thread can take it and record a
    // message in the meantime.
    lock.unlock();
    kt::input::HScrollWake().Pulse();
    lock.lock();
  }
  return g_seen;
}

// One step of -1 must reach the frame, the scrollbar's parent, as a line-left scroll followed by
// an end-scroll, each naming the scrollbar in lParam.
TEST(HScrollWorkerOnDesktop, ScrollbarBesideTheFocusGetsLineScrollThroughItsParent) {
  Application app(L"QuillonTestEdit", true);
  ASSERT_TRUE(app.scrollbar);
  ASSERT_TRUE(app.focused) << "the test window did not get the focus";
  const auto seen = ScrollAndCollect(-1, 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].window, app.frame);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_HSCROLL));
  EXPECT_EQ(seen[0].wparam, static_cast<WPARAM>(SB_LINELEFT));
  EXPECT_EQ(seen[0].lparam, reinterpret_cast<LPARAM>(app.scrollbar));
  EXPECT_EQ(seen[1].window, app.frame);
  EXPECT_EQ(seen[1].wparam, static_cast<WPARAM>(SB_ENDSCROLL));
  EXPECT_EQ(seen[1].lparam, reinterpret_cast<LPARAM>(app.scrollbar));
}

// Here there is no scrollbar; three queued steps must produce exactly one horizontal wheel message
// with delta 120 to the focus child, with the cursor's screen position in lParam.
TEST(HScrollWorkerOnDesktop, MozillaWindowGetsHorizontalWheel) {
  Application app(L"MozillaWindowClass", false);
  ASSERT_TRUE(app.focused) << "the test window did not get the focus";
  const auto seen = ScrollAndCollect(3, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, app.focus);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_MOUSEHWHEEL));
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(seen[0].wparam), 120);
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(GET_X_LPARAM(seen[0].lparam), cursor.x);
  EXPECT_EQ(GET_Y_LPARAM(seen[0].lparam), cursor.y);
}

}  // namespace
