// Input injected by the library reaches another process's low-level keyboard hook, marked.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kt.h"

namespace {

struct Line {
  unsigned long vk;
  int down;
  int injected;
  unsigned long extra;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& l, std::ostream* os) {
  *os << "{vk " << l.vk << " down " << l.down << " injected " << l.injected << " extra 0x" << std::hex << l.extra
      << std::dec << "}";
}

std::wstring TempFile() {
  wchar_t dir[MAX_PATH];
  wchar_t file[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, L"qhk", 0, file);
  return file;
}

std::vector<Line> ReadLines(const std::wstring& path) {
  std::vector<Line> lines;
  FILE* f = _wfopen(path.c_str(), L"r");
  if (!f) return lines;
  Line l{};
  while (std::fscanf(f, "%lu %d %d %lu", &l.vk, &l.down, &l.injected, &l.extra) == 4) lines.push_back(l);
  std::fclose(f);
  return lines;
}

TEST(InjectionAcrossProcesses, CopyChordArrivesMarkedInAnotherProcesssKeyboardHook) {
  const std::wstring out = TempFile();
  const std::wstring ready_name = L"Local\\quillon_hook_ready_" + std::to_wstring(GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  ASSERT_NE(ready, nullptr);

  std::wstring command = L"\"" KT_HOOK_LISTENER L"\" \"" + out + L"\" " + ready_name + L" 4";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << "error " << GetLastError();
  HANDLE waits[2] = {ready, pi.hProcess};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 20000);
  ASSERT_EQ(woke, WAIT_OBJECT_0) << "the listener did not get ready";

  const unsigned char press[256] = {1, 162, 67};    // left Ctrl, C
  const unsigned char release[256] = {0, 67, 162};  // C, then Ctrl
  EXPECT_EQ(KT_ExecuteAction(KT_FUNC_KEYS, press, 256, 1), 1);
  EXPECT_EQ(KT_ExecuteAction(KT_FUNC_KEYS, release, 256, 0), 1);

  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(ready);

  const std::vector<Line> lines = ReadLines(out);
  DeleteFileW(out.c_str());
  EXPECT_EQ(code, 0u) << "the listener saw fewer than four key events";
  const std::vector<Line> expected = {
      {162, 1, 1, 0xB9DB51}, {67, 1, 1, 0xB9DB51}, {67, 0, 1, 0xB9DB51}, {162, 0, 1, 0xB9DB51}};
  EXPECT_EQ(lines, expected);
}

}  // namespace
