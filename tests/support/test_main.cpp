// Test entry point shared by every suite. On Windows it starts GDI+ first, as the program does.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
#endif
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(_WIN32)
  Gdiplus::GdiplusShutdown(token);
#endif
  return result;
}
