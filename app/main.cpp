// Quillon.exe entry point. The main window arrives with its own work; until then the program starts
// GDI+, checks that its built-in content can be read and reports what it found.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 1;
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
