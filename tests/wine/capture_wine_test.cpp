// Input capture under Wine, across processes: the library runs its hooks and raw-input thread in
// this process; another process injects mouse buttons, a third one (started before the library, so
// its hook comes after the library's) records what gets through.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/library_state.h"
#include "input/input_doubles.h"
#include "input/win/capture_win.h"
#include "kt.h"
#include "support/test_seams.h"

namespace {

constexpr unsigned long kMarker = 0xB9DB51;
constexpr unsigned kVkF13 = 0x7C;

struct Line {
  unsigned long message;
  unsigned long button;
  int injected;
  unsigned long extra;
  bool operator==(const Line&) const = default;
};
void PrintTo(const Line& l, std::ostream* os) {
  *os << "{" << l.message << " " << l.button << " injected " << l.injected << " extra 0x" << std::hex << l.extra
      << std::dec << "}";
}

std::mutex g_lock;
std::vector<uint32_t> g_mouse_sub_kinds;
std::vector<KT_FOREGROUND_EVENT_DEF> g_foreground;
std::atomic<int> g_enumerations{0};
std::atomic<int> g_default_events{0};
std::atomic<int> g_events_after_free{0};
std::atomic<bool> g_freed{false};

void Callback(KT_CALLBACK_EVENT ev) {
  if (g_freed.load()) ++g_events_after_free;
  std::lock_guard lock(g_lock);
  if (ev.kind == KT_EVENT_MOUSE_HOOK) g_mouse_sub_kinds.push_back(static_cast<KT_MOUSE_HOOK_EVENT_DEF*>(ev.data)->subKind);
  if (ev.kind == KT_EVENT_FOREGROUND) g_foreground.push_back(*static_cast<KT_FOREGROUND_EVENT_DEF*>(ev.data));
  if (ev.kind == KT_EVENT_ENUMERATION_FINISHED) ++g_enumerations;
  if (ev.kind == KT_EVENT_TRIGGER_DEFAULT) ++g_default_events;  // left unclaimed (result 0)
}

// Pumps this thread's messages (the hooks run here) until `done` or `ms` have passed.
template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

HANDLE Start(std::wstring command) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Runs the injector with `steps` while pumping messages; answers its exit code.
DWORD Inject(const std::wstring& steps) {
  HANDLE p = Start(L"\"" KT_INPUT_INJECTOR L"\" " + steps);
  if (!p) return 98;
  PumpUntil([&] { return WaitForSingleObject(p, 0) == WAIT_OBJECT_0; }, 20000);
  DWORD code = 99;
  GetExitCodeProcess(p, &code);
  CloseHandle(p);
  return code;
}

std::wstring TempFile() {
  wchar_t dir[MAX_PATH];
  wchar_t file[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, L"qcp", 0, file);
  return file;
}

std::vector<Line> ReadLines(const std::wstring& path) {
  std::vector<Line> lines;
  FILE* f = _wfopen(path.c_str(), L"r");
  if (!f) return lines;
  Line l{};
  while (std::fscanf(f, "%lu %lu %d %lu", &l.message, &l.button, &l.injected, &l.extra) == 4) lines.push_back(l);
  std::fclose(f);
  return lines;
}

std::string Describe(const kt::input::InputEvent& e) {
  if (e.kind == kt::input::InputEvent::Kind::Keyboard)
    return "key " + std::to_string(e.vk) + ((e.flags & kt::input::kKeyUp) ? " up" : " down");
  return "mouse flags " + std::to_string(e.flags) + " data " + std::to_string(e.mouse_data);
}

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Wine never sends the foreground event, so the handler is called with windows of this process.
TEST(CaptureUnderWine, ForegroundHandlerReportsRootClassAndImagePath) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &PlainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonForegroundProbe";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                             wc.hInstance, nullptr);
  ASSERT_NE(top, nullptr);
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, top, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(child, nullptr);

  kt::lib::SetEventCallback(&Callback);
  kt::input::ReportForegroundWindow(child);
  kt::lib::SetEventCallback(nullptr);

  std::vector<KT_FOREGROUND_EVENT_DEF> seen;
  {
    std::lock_guard lock(g_lock);
    seen.swap(g_foreground);
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_STREQ(seen[0].className, L"QuillonForegroundProbe");
  EXPECT_EQ(seen[0].window, child);
  EXPECT_EQ(seen[0].rootWindow, top);
  wchar_t own[MAX_PATH];
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::wstring path = seen[0].imagePath;
  const std::wstring own_name = std::wcsrchr(own, L'\\') + 1;
  ASSERT_GE(path.size(), own_name.size());
  EXPECT_EQ(_wcsicmp(path.c_str() + path.size() - own_name.size(), own_name.c_str()), 0) << path.size();
  DestroyWindow(top);
}

// One run through the whole lifecycle, as the library starts only once per process.
TEST(CaptureUnderWine, BoundBackButtonIsSwallowedAndRunsItsActionUntilFreeLib) {
  kt::test::RecordingInjector actions;  // the bound function's keys and any put-back land here
  kt::test::RecordedMessages boxes;

  // The listener hooks in before the library, so the library's hook sees every event first.
  // It waits for 6 events: 4 while the library runs (what it lets through), 2 after KT_FreeLib.
  const std::wstring out = TempFile();
  const std::wstring ready_name = L"Local\\quillon_capture_ready_" + std::to_wstring(GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  ASSERT_NE(ready, nullptr);
  HANDLE listener = Start(L"\"" KT_HOOK_LISTENER L"\" \"" + out + L"\" " + ready_name + L" 6 mouse");
  ASSERT_NE(listener, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0) << "the listener did not get ready";

  ASSERT_EQ(KT_InitLib(&Callback, nullptr, 0), 1);
  EXPECT_EQ(KT_InitLib(&Callback, nullptr, 0), 0);
  // The raw-input window appears after the first enumeration.
  ASSERT_TRUE(PumpUntil([] { return kt::input::RawInputWindow() != nullptr && g_enumerations.load() > 0; }, 8000))
      << "no raw-input window / enumeration";
  EXPECT_TRUE(boxes.texts.empty()) << "raw-input registration failed";

  // Wine's virtual mouse, found by the enumeration (generic mouse, 0x845E:0x0001).
  KT_ITEM_DEF mouse{};
  for (int i = 0; i < KT_GetDeviceCount(); ++i) {
    KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(static_cast<unsigned>(i));
    if (r.vendorId == 0x845E && r.productId == 0x0001) mouse = r;
  }
  ASSERT_NE(mouse.type, 0) << "Wine's mouse was not registered";

  KT_TRIGGER_DEF bind{};
  bind.mouse_button = 8;  // back
  bind.model_id = static_cast<int16_t>(mouse.modelId);
  bind.pid = static_cast<int16_t>(mouse.subProductId);
  bind.vid = static_cast<int16_t>(mouse.subVendorId);
  bind.usb_vid = mouse.vendorId;
  bind.usb_pid = mouse.productId;
  bind.type = KT_FUNC_KEYS;
  bind.press[0] = 1;
  bind.press[1] = kVkF13;
  bind.release[0] = 0;
  bind.release[1] = kVkF13;
  EXPECT_EQ(KT_SetTriggerEvent(bind), 1);

  // Bound back button, unbound forward button, marked back button.
  EXPECT_EQ(Inject(L"b1d b1u b2d b2u mb1d mb1u"), 0u);
  EXPECT_TRUE(actions.WaitFor(2, std::chrono::milliseconds(3000)));
  PumpUntil([] { return false; }, 300);
  std::vector<std::string> done;
  for (const auto& e : actions.events()) done.push_back(Describe(e));
  const std::vector<std::string> expected_actions = {"key 124 down", "key 124 up"};
  EXPECT_EQ(done, expected_actions) << "the back button's function ran once each way, nothing was put back";
  {
    std::lock_guard lock(g_lock);
    const std::vector<uint32_t> expected_kinds = {KT_MOUSE_FORWARD_DOWN, KT_MOUSE_FORWARD_UP};
    EXPECT_EQ(g_mouse_sub_kinds, expected_kinds) << "only the unbound, unmarked button is reported";
  }

  // The same button with the default binding, which the application leaves alone: the hook still
  // swallows it, and raw input puts it back (marked, so the hooks let it through).
  bind.type = KT_FUNC_DEFAULT;
  EXPECT_EQ(KT_SetTriggerEvent(bind), 1);
  actions.clear();
  EXPECT_EQ(Inject(L"b1d b1u"), 0u);
  EXPECT_TRUE(actions.WaitFor(2, std::chrono::milliseconds(3000)));
  PumpUntil([] { return false; }, 200);
  done.clear();
  for (const auto& e : actions.events()) done.push_back(Describe(e));
  const std::vector<std::string> put_back = {"mouse flags 128 data 1", "mouse flags 256 data 1"};
  EXPECT_EQ(done, put_back);
  EXPECT_EQ(g_default_events.load(), 2);

  KT_FreeLib();
  g_freed.store(true);
  EXPECT_TRUE(PumpUntil([] { return kt::input::RawInputWindow() == nullptr; }, 3000)) << "raw-input window still there";
  actions.clear();
  EXPECT_EQ(Inject(L"b1d b1u"), 0u);
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(actions.events().empty()) << "no raw input after KT_FreeLib";
  EXPECT_EQ(g_events_after_free.load(), 0);
  EXPECT_EQ(KT_InitLib(&Callback, nullptr, 0), 0);

  EXPECT_EQ(WaitForSingleObject(listener, 15000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(listener, &code);
  EXPECT_EQ(code, 0u) << "the listener saw fewer than 6 events";
  CloseHandle(listener);
  CloseHandle(ready);
  const std::vector<Line> lines = ReadLines(out);
  DeleteFileW(out.c_str());
  const std::vector<Line> expected = {
      {WM_XBUTTONDOWN, XBUTTON2, 1, 0},       {WM_XBUTTONUP, XBUTTON2, 1, 0},
      {WM_XBUTTONDOWN, XBUTTON1, 1, kMarker}, {WM_XBUTTONUP, XBUTTON1, 1, kMarker},
      {WM_XBUTTONDOWN, XBUTTON1, 1, 0},       {WM_XBUTTONUP, XBUTTON1, 1, 0},  // after KT_FreeLib
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
