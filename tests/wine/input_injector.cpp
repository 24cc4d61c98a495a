// A separate process that injects mouse buttons with SendInput, so the library's hooks and raw input
// see them as coming from outside. Usage:
//   input_injector <step> ...
// Steps: b1d b1u (first extended button down/up), b2d b2u (second), and the same with an "m" in
// front (mb1d ...) for events carrying the library's marker. Steps are ~60 ms apart, as Wine can
// lose raw input sent faster. Exit code 0 when every SendInput call took its record.
#include <windows.h>

#include <cwchar>

namespace {

constexpr ULONG_PTR kMarker = 0xB9DB51;

bool Send(const wchar_t* step) {
  const bool marked = step[0] == L'm';
  if (marked) ++step;
  if (std::wcslen(step) != 3 || step[0] != L'b') return false;
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.mouseData = step[1] == L'1' ? XBUTTON1 : XBUTTON2;
  in.mi.dwFlags = step[2] == L'd' ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
  in.mi.dwExtraInfo = marked ? kMarker : 0;
  return SendInput(1, &in, sizeof in) == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    Sleep(60);
    if (!Send(argv[i])) ++failures;
  }
  Sleep(60);
  return failures == 0 ? 0 : 1;
}
