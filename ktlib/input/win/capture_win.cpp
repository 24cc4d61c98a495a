// Hooks and the raw-input thread. Each hook only translates the system's structure into plain values
// and lets the portable rules (input/hook_rules.h, input/raw_mouse.h) decide.
#include "input/win/capture_win.h"

#include <dbt.h>
extern "C" {
#include <hidsdi.h>
}

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <thread>
#include <vector>

#include "core/library_state.h"
#include "device/discovery.h"
#include "device/registry.h"
#include "device/vendor_decoder.h"
#include "input/hook_rules.h"
#include "input/lifecycle.h"
#include "input/raw_mouse.h"
#include "input/screen_tools.h"
#include "platform/message_box.h"

namespace kt::device {
FullEnumerator CurrentFullEnumerator();
}

namespace kt::input {

// The portable raw-mouse rules keep their own constants for the button and move flags, and these
// checks stop the build if any of them differs from the Windows value. That is why
// DispatchRawInput can copy usFlags and usButtonFlags into the record unchanged.
static_assert(kRawLeftDown == RI_MOUSE_LEFT_BUTTON_DOWN && kRawLeftUp == RI_MOUSE_LEFT_BUTTON_UP);
static_assert(kRawRightDown == RI_MOUSE_RIGHT_BUTTON_DOWN && kRawRightUp == RI_MOUSE_RIGHT_BUTTON_UP);
static_assert(kRawMiddleDown == RI_MOUSE_MIDDLE_BUTTON_DOWN && kRawMiddleUp == RI_MOUSE_MIDDLE_BUTTON_UP);
static_assert(kRawButton4Down == RI_MOUSE_BUTTON_4_DOWN && kRawButton4Up == RI_MOUSE_BUTTON_4_UP);
static_assert(kRawButton5Down == RI_MOUSE_BUTTON_5_DOWN && kRawButton5Up == RI_MOUSE_BUTTON_5_UP);
static_assert(kRawWheel == RI_MOUSE_WHEEL && kRawMoveAbsolute == MOUSE_MOVE_ABSOLUTE);

namespace {

// Timer id on the raw-input window, set after a resume from sleep. The WM_TIMER branch matches
// both this id and the window.
constexpr UINT_PTR kResumeTimer = 99;

// The handles are atomics so that installing and removing can run on different threads. Removal
// uses exchange(nullptr), so each handle is unhooked at most once.
std::atomic<HHOOK> g_mouse_hook{nullptr};
std::atomic<HHOOK> g_key_hook{nullptr};
std::atomic<HWINEVENTHOOK> g_foreground_hook{nullptr};
std::atomic<HWND> g_raw_window{nullptr};
// Set by EndRawInputThread and checked after the window is published. A stop request that came
// before the window existed still ends the loop.
std::atomic<bool> g_raw_stop{false};

// Climbs GetParent until it returns null. A window without a parent is its own root.
HWND RootOf(HWND window) {
  HWND root = window;
  for (HWND parent = GetParent(root); parent; parent = GetParent(root)) root = parent;
  return root;
}

// Keeps the low 32 bits of the handle value, because the hook rules take windows as plain numbers.
uint32_t HandleBits(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }

// Callback for the mouse hook rules. It reports the window under the cursor and its top ancestor;
// both are 0 when no window is at that point.
void CursorWindowsNow(uint32_t* window, uint32_t* root) {
  POINT p{};
  GetCursorPos(&p);
  HWND w = WindowFromPoint(p);
  *window = HandleBits(w);
  *root = HandleBits(w ? RootOf(w) : nullptr);
}

// Any message without a mapping becomes Other and still reaches the rules.
MouseMessage Translate(WPARAM message) {
  switch (message) {
    case WM_MOUSEMOVE: return MouseMessage::Move;
    case WM_LBUTTONDOWN: return MouseMessage::LeftDown;
    case WM_LBUTTONUP: return MouseMessage::LeftUp;
    case WM_RBUTTONDOWN: return MouseMessage::RightDown;
    case WM_RBUTTONUP: return MouseMessage::RightUp;
    case WM_MBUTTONDOWN: return MouseMessage::MiddleDown;
    case WM_MBUTTONUP: return MouseMessage::MiddleUp;
    case WM_XBUTTONDOWN: return MouseMessage::XDown;
    case WM_XBUTTONUP: return MouseMessage::XUp;
    case WM_MOUSEWHEEL: return MouseMessage::Wheel;
    case WM_MOUSEHWHEEL: return MouseMessage::HWheel;
    default: return MouseMessage::Other;
  }
}

// Only HC_ACTION calls are inspected. A nonzero answer from the rules is returned as it is, so the
// event never reaches CallNextHookEx; zero passes it on. The high word of mouseData holds the
// wheel delta or the X-button number.
LRESULT CALLBACK MouseHookProc(int code, WPARAM message, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    MouseHookInput in;
    in.message = Translate(message);
    in.data_high = HIWORD(m->mouseData);
    in.extra = m->dwExtraInfo;
    if (const intptr_t r = HandleMouseHook(in, &CursorWindowsNow)) return r;
  }
  return CallNextHookEx(nullptr, code, message, lparam);
}

// WM_KEYUP and WM_SYSKEYUP give down false. The rules cannot swallow a key here, so every key
// event goes on to the next hook.
LRESULT CALLBACK KeyboardHookProc(int code, WPARAM message, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    KeyHookInput in;
    in.vk = k->vkCode;
    in.scan = k->scanCode;
    in.down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    in.extra = k->dwExtraInfo;
    HandleKeyboardHook(in);
  }
  return CallNextHookEx(nullptr, code, message, lparam);
}

void CALLBACK ForegroundProc(HWINEVENTHOOK, DWORD event, HWND window, LONG, LONG, DWORD, DWORD) {
  if (event == EVENT_SYSTEM_FOREGROUND && window) ReportForegroundWindow(window);
}

// EnumChildWindows callback. It appends the process id of every child window, repeats included,
// and returns TRUE to keep enumerating.
BOOL CALLBACK CollectChildProcess(HWND child, LPARAM lparam) {
  DWORD pid = 0;
  GetWindowThreadProcessId(child, &pid);
  reinterpret_cast<std::vector<uint32_t>*>(lparam)->push_back(pid);
  return TRUE;
}

void RunEnumeration() {
  if (device::FullEnumerator enumerate = device::CurrentFullEnumerator()) enumerate();
}

// Registers one RIDEV_INPUTSINK entry per usage pair chosen by the simple-mode setting, so input
// arrives while the window is not in the foreground. A failed registration shows a message, but
// the thread goes on.
void RegisterRawInput(HWND window) {
  std::vector<RAWINPUTDEVICE> devices;
  for (const UsagePair& u : RawInputRegistrations(lib::SimpleMode()))
    devices.push_back(RAWINPUTDEVICE{u.page, u.usage, RIDEV_INPUTSINK, window});
  if (!RegisterRawInputDevices(devices.data(), static_cast<UINT>(devices.size()), sizeof(RAWINPUTDEVICE)))
    ShowMessage(KT_TEXT("error"));
}

// Asks for arrival and removal notices of the HID interface class; they arrive as WM_DEVICECHANGE
// in OnDeviceChange.
void RegisterDeviceNotices(HWND window) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&filter.dbcc_classguid);
  RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// Waits 200 ms, runs a full enumeration, then creates a window. The window is never shown and only
// receives raw input, device notices and power messages. The seeded rand gives the title a varying
// number, for example "KTWIN12345".
void RawInputThread() {
  Sleep(200);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  RunEnumeration();

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = &LibraryWindowProc;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = L"Window";
  RegisterClassW(&wc);  // the screen tools may have registered it first
  wchar_t title[32];
  std::swprintf(title, 32, L"KTWIN%d", std::rand());
  HWND window = CreateWindowExW(0, L"Window", title, WS_OVERLAPPEDWINDOW, 100, 100, 250, 150, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return;
  RegisterRawInput(window);
  if (lib::SimpleMode() & lib::kSimpleModeDeviceNotices) RegisterDeviceNotices(window);
  // The window is published before the stop flag is read. If EndRawInputThread ran earlier, it
  // found no window to post to, so WM_QUIT is posted here instead.
  g_raw_window.store(window);
  // KT_FreeLib may have come while the thread was still starting.
  if (g_raw_stop.load()) PostMessageW(window, WM_QUIT, 0, 0);

  // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop. WM_SYSKEYDOWN is
  // dropped before translation and dispatch.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_SYSKEYDOWN) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Cleared before the window is destroyed, so EndRawInputThread and the timer check stop seeing
  // it.
  g_raw_window.store(nullptr);
  DestroyWindow(window);
}

// Only arrivals and completed removals of device interfaces are handled. `limit` counts the
// characters between dbcc_name and dbch_size, so reading the path stops at the terminator or at
// the end of the structure.
void OnDeviceChange(WPARAM kind, LPARAM lparam) {
  if (kind != DBT_DEVICEARRIVAL && kind != DBT_DEVICEREMOVECOMPLETE) return;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
  const auto* di = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
  const std::size_t limit = (header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) / sizeof(wchar_t);
  const WStringView path(di->dbcc_name, wcsnlen(di->dbcc_name, limit));
  if (kind == DBT_DEVICEARRIVAL)
    device::OnDeviceArrival(path);
  else
    device::OnDeviceRemoval(path);
}

// Returns an empty string when the query fails (-1) or yields nothing. Writing 0 at index 999
// bounds wcsnlen even when the buffer came back without a terminator.
WString DeviceName(HANDLE device) {
  wchar_t name[1000];
  UINT chars = 999;
  const UINT got = GetRawInputDeviceInfoW(device, RIDI_DEVICENAME, name, &chars);
  if (got == static_cast<UINT>(-1) || got == 0) return WString();
  name[999] = 0;
  return WString(name, wcsnlen(name, 999));
}

// Windows implementation of CapturePlatform. InstallHooks only installs the hooks that are
// missing, so repeated calls keep the existing ones.
class WindowsCapturePlatform final : public CapturePlatform {
 public:
  void BeginCom() override { CoInitialize(nullptr); }
  void EndCom() override { CoUninitialize(); }
  void InstallHooks() override {
    if (!g_foreground_hook.load())
      g_foreground_hook.store(SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                              &ForegroundProc, 0, 0, WINEVENT_OUTOFCONTEXT));
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!g_mouse_hook.load()) g_mouse_hook.store(SetWindowsHookExW(WH_MOUSE_LL, &MouseHookProc, module, 0));
    if (!g_key_hook.load()) g_key_hook.store(SetWindowsHookExW(WH_KEYBOARD_LL, &KeyboardHookProc, module, 0));
  }
  void RemoveInputHooks() override {
    if (HHOOK h = g_mouse_hook.exchange(nullptr)) UnhookWindowsHookEx(h);
    if (HHOOK h = g_key_hook.exchange(nullptr)) UnhookWindowsHookEx(h);
  }
  void RemoveForegroundHook() override {
    if (HWINEVENTHOOK h = g_foreground_hook.exchange(nullptr)) UnhookWinEvent(h);
  }
  void StartRawInputThread() override {
    g_raw_stop.store(false);
    // The thread is detached and never joined. It ends through the stop flag and WM_QUIT.
    std::thread(&RawInputThread).detach();
  }
  void EndRawInputThread() override {
    g_raw_stop.store(true);
    if (HWND w = g_raw_window.load()) PostMessageW(w, WM_QUIT, 0, 0);
  }
};

}  // namespace

// One instance for the process, created on the first call.
CapturePlatform& DefaultCapturePlatform() {
  static WindowsCapturePlatform p;
  return p;
}

HWND RawInputWindow() { return g_raw_window.load(); }

// Fills event 10 with both windows, the root's class name and the image path of the process that
// PickReportedProcess chooses. It chooses from the root's owner and the processes of its child
// windows. The path stays zeroed when OpenProcess fails and is cleared when the query fails.
void ReportForegroundWindow(HWND window) {
  KT_FOREGROUND_EVENT_DEF block{};
  const HWND root = RootOf(window);
  block.window = window;
  block.rootWindow = root;
  GetClassNameW(root, block.className, 260);
  DWORD owner = 0;
  GetWindowThreadProcessId(root, &owner);
  std::vector<uint32_t> children;
  EnumChildWindows(root, &CollectChildProcess, reinterpret_cast<LPARAM>(&children));
  const DWORD pid = PickReportedProcess(owner, children);
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    DWORD chars = 260;
    if (!QueryFullProcessImageNameW(process, 0, block.imagePath, &chars)) block.imagePath[0] = 0;
    CloseHandle(process);
  }
  lib::RaiseEvent(KT_EVENT_FOREGROUND, &block);
}

// First call, with a null buffer, asks only for the size, and sizes above kMaxRawRecord are
// dropped. The second call reads into an 8-aligned stack buffer, and AcceptRawRecordSize judges
// the count it answers. With copies on, the application sees the record before it is processed.
void DispatchRawInput(HRAWINPUT handle) {
  UINT queried = 0;
  if (GetRawInputData(handle, RID_INPUT, nullptr, &queried, sizeof(RAWINPUTHEADER)) != 0) return;
  if (queried > kMaxRawRecord) return;
  alignas(8) BYTE buffer[kMaxRawRecord + 1];
  UINT size = queried;
  const UINT read = GetRawInputData(handle, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER));
  if (read == static_cast<UINT>(-1) || !AcceptRawRecordSize(queried, read, sizeof(RAWINPUTHEADER))) return;
  auto* raw = reinterpret_cast<RAWINPUT*>(buffer);
  if (RawInputCopiesOn()) lib::RaiseEvent(KT_EVENT_RAW_INPUT, raw);

  if (raw->header.dwType == RIM_TYPEMOUSE) {
    // A mouse record must hold a whole RAWMOUSE. usButtonData is taken as signed so that wheel
    // deltas keep their sign: 0xFF88 becomes -120.
    if (read < sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE)) return;
    const RAWMOUSE& m = raw->data.mouse;
    RawPointerRecord record;
    record.flags = m.usFlags;
    record.button_flags = m.usButtonFlags;
    record.button_data = static_cast<int16_t>(m.usButtonData);
    record.dx = m.lLastX;
    record.dy = m.lLastY;
    record.extra = m.ulExtraInformation;
    const WString name = DeviceName(raw->header.hDevice);
    ProcessRawMouse(record, name);
    CurrentScreenTools().TrackPointer(record);
  } else if (raw->header.dwType == RIM_TYPEHID) {
    // `header` is the byte count before the first report. HidReportsFit checks that dwCount
    // reports of dwSizeHid bytes fit in what was read. Each report is then decoded at an offset of
    // i * dwSizeHid.
    const std::size_t header = sizeof(RAWINPUTHEADER) + offsetof(RAWHID, bRawData);
    if (read < header) return;
    const RAWHID& hid = raw->data.hid;
    const std::size_t available = read - header;
    if (!HidReportsFit(hid.dwSizeHid, hid.dwCount, available)) return;
    const WString name = DeviceName(raw->header.hDevice);
    for (DWORD i = 0; i < hid.dwCount; ++i)
      device::DecodeVendorReport(hid.bRawData + i * hid.dwSizeHid, hid.dwSizeHid, name);
  }
}

// Shared with the screen-tool windows. The resume timer is acted on only for the raw-input window,
// and the other messages fall through to DefWindowProcW.
LRESULT CALLBACK LibraryWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DEVICECHANGE:
      OnDeviceChange(wparam, lparam);
      return 0;
    case WM_INPUT:
      DispatchRawInput(reinterpret_cast<HRAWINPUT>(lparam));
      return 0;
    case WM_POWERBROADCAST:
      // On any of the three resume notices, the resume work is put off by 500 ms through the
      // timer. The timer is killed when it first fires, so OnResumeFromSleep runs once per
      // setting. Setting it again before then restarts the wait.
      if (wparam == PBT_APMRESUMECRITICAL || wparam == PBT_APMRESUMESUSPEND || wparam == PBT_APMRESUMEAUTOMATIC) {
        if (HWND w = g_raw_window.load()) SetTimer(w, kResumeTimer, 500, nullptr);
      }
      break;
    case WM_TIMER:
      if (wparam == kResumeTimer && window == g_raw_window.load()) {
        KillTimer(window, kResumeTimer);
        device::OnResumeFromSleep();
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kt::input
