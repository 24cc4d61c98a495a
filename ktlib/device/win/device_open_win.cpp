// Device operations open the record's path themselves: overlapped, read-write, shared.
#include <windows.h>

#include "device/registry.h"

namespace kt::device {

namespace {
KT_HANDLE OpenOverlapped(const KT_WCHAR* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}
void CloseOverlapped(KT_HANDLE h) {
  CancelIo(h);
  CloseHandle(h);
}
}  // namespace

DeviceOpener DefaultDeviceOpener() { return DeviceOpener{&OpenOverlapped, &CloseOverlapped}; }

}  // namespace kt::device
