// The Windows side of input capture: hooks, the raw-input window and its window procedure (which
// the screen-tool windows share).
#pragma once

#include <windows.h>

namespace kt::input {

LRESULT CALLBACK LibraryWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The foreground hook's handler: raises event 10 for `window` (tests call it directly, as Wine
// never sends the foreground event).
void ReportForegroundWindow(HWND window);

// Reads one WM_INPUT record and hands it on (raw mouse processing, screen tools, vendor reports).
void DispatchRawInput(HRAWINPUT handle);

// The raw-input window while the thread runs, else null.
HWND RawInputWindow();

}  // namespace kt::input
