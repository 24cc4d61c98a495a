// Input injected by the library reaches another process's low-level hooks, marked.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kt.h"

namespace {

// One event as the listener saw it (see hook_listener.cpp for the meaning of the first two).
struct Line {
  // The fields match the four numbers per line that the listener writes, in the same order.
  unsigned long first;
  unsigned long second;
  int injected;
  unsigned long extra;
  // The defaulted equality lets `EXPECT_EQ` compare whole vectors of lines.
  bool operator==(const Line&) const = default;
};

// Found by googletest through argument lookup, so a failed comparison prints each line readably,
// with the extra info in hex.
void PrintTo(const Line& l, std::ostream* os) {
  *os << "{" << l.first << " " << l.second << " injected " << l.injected << " extra 0x" << std::hex << l.extra
      << std::dec << "}";
}

std::wstring TempFile() {
  wchar_t dir[MAX_PATH];
  wchar_t file[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // With a unique value of 0 the call creates an empty file with a fresh name, which the listener
  // then overwrites.
  GetTempFileNameW(dir, L"qhk", 0, file);
  return file;
}

std::vector<Line> ReadLines(const std::wstring& path) {
  std::vector<Line> lines;
  FILE* f = _wfopen(path.c_str(), L"r");
  if (!f) return lines;
  Line l{};
  while (std::fscanf(f, "%lu %lu %d %lu", &l.first, &l.second, &l.injected, &l.extra) == 4) lines.push_back(l);
  std::fclose(f);
  return lines;
}

// Starts the listener, waits until its hook is in, runs `act`, and answers what the listener recorded.
template <typename Act>
std::vector<Line> Listen(int count, const wchar_t* mode, Act act) {
  const std::wstring out = TempFile();
  // The counter, together with the process ID, gives each call its own event name, so a late
  // listener from an earlier call cannot signal this one.
  static int run = 0;
  const std::wstring ready_name =
      L"Local\\quillon_hook_ready_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++run);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  EXPECT_NE(ready, nullptr);
  if (!ready) return {};

  // The listener's executable path comes in as a string literal and is quoted along with the
  // output path; any mode other than "mouse" installs the keyboard hook.
  std::wstring command = L"\"" KT_HOOK_LISTENER L"\" \"" + out + L"\" " + ready_name + L" " + std::to_wstring(count) +
                         L" " + mode;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start the listener, error " << GetLastError();
    CloseHandle(ready);
    return {};
  }
  // Also waiting on the process handle means a listener that exits early wakes this wait without
  // the event, and then `act` is not run.
  HANDLE waits[2] = {ready, pi.hProcess};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 20000);
  EXPECT_EQ(woke, WAIT_OBJECT_0) << "the listener did not get ready";
  if (woke == WAIT_OBJECT_0) act();

  // The 20-second limit outlasts the listener's own 10-second idle timeout, so a listener that
  // misses events still exits within the wait.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  // The listener exits with 0 only when it recorded at least `count` events.
  EXPECT_EQ(code, 0u) << "the listener saw fewer than " << count << " events";
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(ready);
  std::vector<Line> lines = ReadLines(out);
  DeleteFileW(out.c_str());
  return lines;
}

constexpr unsigned long kMarker = 0xB9DB51;

TEST(InjectionAcrossProcesses, CopyChordArrivesMarkedInAnotherProcesssKeyboardHook) {
  const std::vector<Line> lines = Listen(4, L"keys", [] {
    const unsigned char press[256] = {1, 162, 67};    // left Ctrl, C
    const unsigned char release[256] = {0, 67, 162};  // C, then Ctrl
    EXPECT_EQ(KT_ExecuteAction(KT_FUNC_KEYS, press, 256, 1), 1);
    EXPECT_EQ(KT_ExecuteAction(KT_FUNC_KEYS, release, 256, 0), 1);
  });
  // The order must be Ctrl down, C down, C up, Ctrl up, each flagged as injected and carrying the
  // marker as extra info.
  const std::vector<Line> expected = {{162, 1, 1, kMarker}, {67, 1, 1, kMarker}, {67, 0, 1, kMarker}, {162, 0, 1, kMarker}};
  EXPECT_EQ(lines, expected);
}

TEST(InjectionAcrossProcesses, BackButtonAndWheelArriveMarkedInAnotherProcesssMouseHook) {
  // Mouse mode leaves pointer motion out, so only the two button events and the wheel are counted.
  const std::vector<Line> lines = Listen(3, L"mouse", [] {
    const unsigned char back_down[256] = {1, 8};
    const unsigned char back_up[256] = {0, 8};
    const unsigned char wheel[256] = {2, 0};  // two notches away from the user
    EXPECT_EQ(KT_ExecuteAction(KT_FUNC_MOUSE_BUTTON, back_down, 256, 1), 1);
    EXPECT_EQ(KT_ExecuteAction(KT_FUNC_MOUSE_BUTTON, back_up, 256, 0), 1);
    EXPECT_EQ(KT_ExecuteAction(KT_FUNC_TILT, wheel, 256, 1), 1);
  });
  // The wheel's 240 is two notches of 120 each, taken from the high word of the mouse data.
  const std::vector<Line> expected = {
      {WM_XBUTTONDOWN, XBUTTON1, 1, kMarker}, {WM_XBUTTONUP, XBUTTON1, 1, kMarker}, {WM_MOUSEWHEEL, 240, 1, kMarker}};
  EXPECT_EQ(lines, expected);
}

}  // namespace
