// The real HID backend: SetupAPI lists the interfaces and Bluetooth devices, hid.dll and overlapped
// file I/O talk to them.
#include <windows.h>
#include <devpropdef.h>
// mingw-w64's hid headers declare C functions without C linkage of their own.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#include <setupapi.h>

#include <vector>

#include "device/hid_backend.h"

namespace kt {

namespace {

// Not every SDK names these.
constexpr DWORD kBaseContainerIdProperty = 36;  // SPDRP_BASE_CONTAINERID
// Property key read when the device gives no base container id.
const DEVPROPKEY kContainerIdKey = {
    {0x8c7ed206, 0x3f8a, 0x4827, {0xb3, 0xab, 0xae, 0x9e, 0x1f, 0xae, 0xfc, 0x6c}}, 2};
// Device setup class that BluetoothFriendlyName enumerates.
const GUID kBluetoothClass = {0xe0cbf06c, 0xcd8b, 0x4647, {0xbb, 0x8a, 0x26, 0x3b, 0x43, 0xf0, 0xf9, 0x74}};
// DoGetCaps fails for any status other than this exact value.
constexpr NTSTATUS kHidpSuccess = 0x00110000;

// The container id as text: the base container property the device reports, or else the
// container the system assigned.
WString ContainerId(HDEVINFO set, SP_DEVINFO_DATA& info) {
  // The size passed leaves one zeroed wide character at the end. A returned string always ends
  // there, even without its own terminator.
  std::vector<BYTE> buffer(4096, 0);
  DWORD type = 0;
  if (SetupDiGetDeviceRegistryPropertyW(set, &info, kBaseContainerIdProperty, &type, buffer.data(),
                                        static_cast<DWORD>(buffer.size() - sizeof(wchar_t)), nullptr) &&
      type == REG_SZ) {
    WString text(reinterpret_cast<const wchar_t*>(buffer.data()));
    // An empty base container id falls through to the GUID.
    if (!text.empty()) return text;
  }
  GUID guid{};
  DEVPROPTYPE prop_type = 0;
  if (SetupDiGetDevicePropertyW(set, &info, &kContainerIdKey, &prop_type, reinterpret_cast<BYTE*>(&guid),
                                sizeof guid, nullptr, 0) &&
      prop_type == DEVPROP_TYPE_GUID) {
    wchar_t text[64] = {};
    // StringFromGUID2 returns 0 when the buffer is too small. 64 characters leave room for the
    // braced form. With neither value, an empty string is returned.
    if (StringFromGUID2(guid, text, 64) > 0) return text;
  }
  return {};
}

// A registry property of a device, growing the buffer while the call asks for more.
bool DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property, WString& out) {
  std::vector<BYTE> buffer(256);
  for (;;) {
    DWORD needed = 0;
    // No type is asked for. A multi-string value such as a hardware id becomes its first string
    // once converted at the first terminator.
    if (SetupDiGetDeviceRegistryPropertyW(set, &info, property, nullptr, buffer.data(),
                                          static_cast<DWORD>(buffer.size()), &needed)) {
      buffer.resize(buffer.size() + sizeof(wchar_t), 0);  // a terminator even if the value lacks one
      out = reinterpret_cast<const wchar_t*>(buffer.data());
      return true;
    }
    // A call that fails for another reason, or asks for no more room than it has, ends the loop
    // instead of retrying forever.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return false;
    buffer.assign(needed, 0);
  }
}

class WinHidDevice final : public HidDevice {
 public:
  // owned is false for a borrowed handle, and then the destructor neither cancels nor closes it.
  explicit WinHidDevice(HANDLE handle, bool owned = true) : handle_(handle), owned_(owned) {}
  ~WinHidDevice() override {
    if (!owned_) return;
    // Cancels this thread's pending I/O before closing.
    CancelIo(handle_);
    CloseHandle(handle_);
  }

 protected:
  bool DoGetCaps(HidCaps& caps) override {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!HidD_GetPreparsedData(handle_, &data)) return false;
    HIDP_CAPS c{};
    const NTSTATUS status = HidP_GetCaps(data, &c);
    // The preparsed data is freed before the status is checked, so both the success and failure
    // paths release it.
    HidD_FreePreparsedData(data);
    if (status != kHidpSuccess) return false;
    caps.usage = c.Usage;
    caps.usagePage = c.UsagePage;
    caps.inputReportLength = c.InputReportByteLength;
    caps.outputReportLength = c.OutputReportByteLength;
    caps.featureReportLength = c.FeatureReportByteLength;
    return true;
  }
  bool DoGetAttributes(HidAttributes& attributes) override {
    HIDD_ATTRIBUTES a{};
    a.Size = sizeof a;
    if (!HidD_GetAttributes(handle_, &a)) return false;
    attributes.vendorId = a.VendorID;
    attributes.productId = a.ProductID;
    attributes.versionNumber = a.VersionNumber;
    return true;
  }
  bool DoGetFeature(std::span<uint8_t> report) override {
    return HidD_GetFeature(handle_, report.data(), static_cast<ULONG>(report.size())) != FALSE;
  }
  bool DoSetFeature(std::span<const uint8_t> report) override {
    std::vector<uint8_t> copy(report.begin(), report.end());  // the call takes a mutable buffer
    return HidD_SetFeature(handle_, copy.data(), static_cast<ULONG>(copy.size())) != FALSE;
  }
  bool DoSetOutputReport(std::span<const uint8_t> report) override {
    std::vector<uint8_t> copy(report.begin(), report.end());
    return HidD_SetOutputReport(handle_, copy.data(), static_cast<ULONG>(copy.size())) != FALSE;
  }
  bool DoGetInputReport(std::span<uint8_t> report) override {
    return HidD_GetInputReport(handle_, report.data(), static_cast<ULONG>(report.size())) != FALSE;
  }

  HidIoResult DoRead(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    return Overlapped(timeoutMs, [&](OVERLAPPED* o) {
      return ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, o);
    });
  }
  HidIoResult DoWrite(std::span<const uint8_t> report, uint32_t timeoutMs) override {
    return Overlapped(timeoutMs, [&](OVERLAPPED* o) {
      return WriteFile(handle_, report.data(), static_cast<DWORD>(report.size()), nullptr, o);
    });
  }

  // Only kIndexed uses index. The buffer is in bytes, and the HID calls write wide characters into
  // it.
  bool DoGetString(HidString kind, std::span<uint8_t> buffer, uint32_t index) override {
    const auto size = static_cast<ULONG>(buffer.size());
    switch (kind) {
      case HidString::kProduct: return HidD_GetProductString(handle_, buffer.data(), size) != FALSE;
      case HidString::kManufacturer: return HidD_GetManufacturerString(handle_, buffer.data(), size) != FALSE;
      case HidString::kSerialNumber: return HidD_GetSerialNumberString(handle_, buffer.data(), size) != FALSE;
      case HidString::kIndexed: return HidD_GetIndexedString(handle_, index, buffer.data(), size) != FALSE;
    }
    return false;
  }

 private:
  // Starts the transfer, waits for it at most `timeoutMs`, and cancels it when it has not finished.
  // The cancelled request is waited for before its OVERLAPPED block and buffer go out of scope.
  template <typename Start>
  HidIoResult Overlapped(uint32_t timeoutMs, Start start) {
    // Manual-reset and initially clear. It is signalled only when the request completes.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return {HidIoStatus::kFailed, 0};
    OVERLAPPED o{};
    o.hEvent = event;
    HidIoResult result{HidIoStatus::kFailed, 0};
    DWORD done = 0;
    // Immediate completion: the byte count is collected without waiting.
    if (start(&o)) {
      if (GetOverlappedResult(handle_, &o, &done, FALSE)) result = {HidIoStatus::kOk, done};
    } else if (GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle_, &o, &done, FALSE)) result = {HidIoStatus::kOk, done};
      } else {
        CancelIo(handle_);
        // A request that completed before the cancel still delivered its bytes; one that failed
        // for another reason (the device left) is a failure, not a timeout.
        if (GetOverlappedResult(handle_, &o, &done, TRUE))
          result = {HidIoStatus::kOk, done};
        else if (GetLastError() == ERROR_OPERATION_ABORTED)
          result = {HidIoStatus::kTimedOut, 0};
      }
    }
    CloseHandle(event);
    // Set after CloseHandle so that the timeout is the last error the caller reads.
    if (result.status == HidIoStatus::kTimedOut) SetLastError(ERROR_IO_INCOMPLETE);
    return result;
  }

  HANDLE handle_;
  bool owned_;
};

class WinHidBackend final : public HidBackend {
 public:
  std::vector<HidInterface> ListInterfaces() override {
    std::vector<HidInterface> out;
    GUID hid{};
    HidD_GetHidGuid(&hid);
    // Lists only interfaces that are present, in the HID class.
    HDEVINFO set = SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return out;
    for (DWORD i = 0;; ++i) {
      SP_DEVICE_INTERFACE_DATA iface{};
      iface.cbSize = sizeof iface;
      if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &iface)) {
        if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
        // An index that fails for a reason other than the end of the list is skipped, and the loop
        // carries on.
        continue;
      }
      DWORD needed = 0;
      // The first call only measures. Too small a size means no detail, and the index is skipped.
      SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr);
      if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
      // The extra zeroed wide character keeps DevicePath terminated.
      std::vector<BYTE> storage(needed + sizeof(wchar_t), 0);
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
      SP_DEVINFO_DATA info{};
      info.cbSize = sizeof info;
      if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, &info)) continue;
      out.push_back({detail->DevicePath, ContainerId(set, info)});
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
  }

  HidOpenResult Open(WStringView path, HidOpenMode mode) override {
    const WString z(path);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (mode == HidOpenMode::kQuery) {
      SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      // Access 0 lets attributes and strings be queried while other processes hold the device
      // open. This handle is inheritable.
      h = CreateFileW(z.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED, nullptr);
    } else {
      // Sharing reading only: two report-I/O conversations with one device must not interleave.
      h = CreateFileW(z.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED, nullptr);
    }
    if (h != INVALID_HANDLE_VALUE) return {std::make_unique<WinHidDevice>(h), HidOpenStatus::kOk};
    // Each failure status is mapped from the error that CreateFileW set.
    switch (GetLastError()) {
      case ERROR_SHARING_VIOLATION: return {nullptr, HidOpenStatus::kSharingViolation};
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DEVICE_NOT_CONNECTED:
      case ERROR_NO_SUCH_DEVINST: return {nullptr, HidOpenStatus::kNotFound};
      default: return {nullptr, HidOpenStatus::kFailed};
    }
  }

  std::optional<WString> BluetoothFriendlyName(const uint8_t (&address)[6]) override {
    const BluetoothAddressForms forms = FormatBluetoothAddress(address);
    HDEVINFO set = SetupDiGetClassDevsW(&kBluetoothClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<WString> found;
    // Stops at the first device whose friendly name matches. A device without a friendly name is
    // skipped.
    for (DWORD i = 0; !found; ++i) {
      SP_DEVINFO_DATA info{};
      info.cbSize = sizeof info;
      if (!SetupDiEnumDeviceInfo(set, i, &info)) break;
      WString name;
      if (!DeviceProperty(set, info, SPDRP_FRIENDLYNAME, name)) continue;
      WString hardware_id;
      bool match = DeviceProperty(set, info, SPDRP_HARDWAREID, hardware_id) && DeviceIdNamesAddress(hardware_id, forms);
      if (!match) {
        wchar_t instance[512] = {};
        // When the hardware id does not name the address, the instance id is tried. One longer
        // than 512 characters fails the call and gives no match.
        match = SetupDiGetDeviceInstanceIdW(set, &info, instance, 512, nullptr) && DeviceIdNamesAddress(instance, forms);
      }
      if (match) found = name;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
  }
};

}  // namespace

HidBackend& SystemHidBackend() {
  // Built on the first call; initialisation of a function-local static is thread-safe.
  static WinHidBackend backend;
  return backend;
}

std::unique_ptr<HidDevice> BorrowWindowsHidHandle(void* handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  // The device does not own the handle, so destroying it leaves the caller's handle open and its
  // I/O running.
  return std::make_unique<WinHidDevice>(static_cast<HANDLE>(handle), false);
}

}  // namespace kt
