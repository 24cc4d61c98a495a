// A separate process with a low-level hook: records the events it sees to a file, so a test can check
// what another process injected. Usage:
//   hook_listener <output file> <ready event name> <count> [mouse]
// Signals the named event once the hook is installed, and exits after `count` events (0) or after
// 10 seconds without them (2). Each line has four numbers:
//   keyboard: vk, down (1/0), injected flag (1/0), extra info
//   mouse (pointer motion left out): message, high word of the mouse data, injected flag, extra info
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Seen {
  unsigned long first;
  unsigned long second;
  bool injected;
  ULONG_PTR extra;
};

std::vector<Seen> g_seen;
size_t g_wanted = 0;

LRESULT CALLBACK KeyboardProc(int code, WPARAM message, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    g_seen.push_back({k->vkCode, down ? 1ul : 0ul, (k->flags & LLKHF_INJECTED) != 0, k->dwExtraInfo});
    if (g_seen.size() >= g_wanted) PostQuitMessage(0);
  }
  return CallNextHookEx(nullptr, code, message, lparam);
}

LRESULT CALLBACK MouseProc(int code, WPARAM message, LPARAM lparam) {
  if (code == HC_ACTION && message != WM_MOUSEMOVE) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    g_seen.push_back({static_cast<unsigned long>(message), HIWORD(m->mouseData), (m->flags & LLMHF_INJECTED) != 0,
                      m->dwExtraInfo});
    if (g_seen.size() >= g_wanted) PostQuitMessage(0);
  }
  return CallNextHookEx(nullptr, code, message, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 3;
  g_wanted = static_cast<size_t>(_wtoi(argv[3]));
  const bool mouse = argc > 4 && std::wcscmp(argv[4], L"mouse") == 0;
  HHOOK hook = mouse ? SetWindowsHookExW(WH_MOUSE_LL, MouseProc, GetModuleHandleW(nullptr), 0)
                     : SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardProc, GetModuleHandleW(nullptr), 0);
  if (!hook) return 4;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (!ready) return 5;
  // Make sure this thread has a message queue before the sender starts.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(ready);
  CloseHandle(ready);

  const UINT_PTR timer = SetTimer(nullptr, 0, 10000, nullptr);
  int result = 2;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.wParam == timer) break;
    DispatchMessageW(&msg);
  }
  if (g_seen.size() >= g_wanted) result = 0;
  UnhookWindowsHookEx(hook);

  FILE* out = _wfopen(argv[1], L"w");
  if (!out) return 6;
  for (const Seen& s : g_seen)
    std::fprintf(out, "%lu %lu %d %lu\n", s.first, s.second, s.injected ? 1 : 0, static_cast<unsigned long>(s.extra));
  std::fclose(out);
  return result;
}
