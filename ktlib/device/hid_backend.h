// The HID seam: everything the device layer asks of the platform's HID stack, and nothing more.
// Family code talks only to this. Implementations: device/win/ (SetupAPI + hid.dll, the default on
// Windows) and device/sim/ (virtual devices, chosen by a test or by QUILLON_SIM_DEVICES).
//
// Report buffers follow the platform's convention: byte 0 is the report id. A device wants every
// feature, output and input buffer at the length its capabilities declare (the longest report of
// that kind), even for a shorter report id. HidDevice pads and trims to those lengths here, in its
// non-virtual members, so neither family code nor a backend ever deals with it: callers pass the
// report at its own length, backends always see the declared length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kt.h"
#include "misc/text.h"

namespace kt {

// One HID interface (top-level collection) as the system lists it.
struct HidInterface {
  WString path;
  // The device's container id as text ("{…}"); empty when it could not be read. Collections of one
  // physical device share it.
  WString containerId;
};

enum class HidOpenMode {
  kQuery,      // no read or write access: capabilities, attributes, strings, feature reports
  kReadWrite,  // report I/O through reads and writes; another read-write opener conflicts
};

enum class HidOpenStatus {
  kOk,
  kSharingViolation,  // someone else holds it; worth retrying
  kNotFound,          // no such device (any more)
  kFailed,            // any other refusal
};

struct HidCaps {
  uint16_t usage = 0;
  uint16_t usagePage = 0;
  uint16_t inputReportLength = 0;  // bytes including the report id; 0 when the kind is absent
  uint16_t outputReportLength = 0;
  uint16_t featureReportLength = 0;
};

struct HidAttributes {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t versionNumber = 0;
};

enum class HidIoStatus {
  kOk,
  kTimedOut,  // nothing arrived (or left) within the wait; the request was cancelled
  kFailed,    // the device refused or is gone
};

struct HidIoResult {
  HidIoStatus status = HidIoStatus::kFailed;
  std::size_t bytes = 0;
};

enum class HidString { kProduct, kManufacturer, kSerialNumber, kIndexed };

// One open handle. Destroying it cancels pending I/O and closes the handle.
class HidDevice {
 public:
  virtual ~HidDevice() = default;

  bool GetCaps(HidCaps& caps);
  bool GetAttributes(HidAttributes& attributes);

  // Feature, output and input reports. `report[0]` carries the report id in both directions.
  bool GetFeature(std::span<uint8_t> report);
  bool SetFeature(std::span<const uint8_t> report);
  bool SetOutputReport(std::span<const uint8_t> report);
  bool GetInputReport(std::span<uint8_t> report);

  // Report I/O through the device's interrupt pipes (needs a read-write handle). Waits at most
  // `timeoutMs`; on timeout the request is cancelled before returning. `bytes` never exceeds the
  // caller's buffer.
  HidIoResult Read(std::span<uint8_t> buffer, uint32_t timeoutMs);
  HidIoResult Write(std::span<const uint8_t> report, uint32_t timeoutMs);

  // The device's strings as the platform hands them over: UTF-16LE units in a byte buffer of the
  // caller's size, zero-terminated when they fit. Some devices pack binary data into indexed strings,
  // hence bytes rather than text. `index` is used only for kIndexed.
  bool GetString(HidString kind, std::span<uint8_t> buffer, uint32_t index = 0);
  // The same into a UTF-16 array (for the record's text fields); zero-filled first.
  bool GetString(HidString kind, std::span<KT_WCHAR> text, uint32_t index = 0);

 protected:
  // Backends receive buffers already at the declared lengths.
  virtual bool DoGetCaps(HidCaps& caps) = 0;
  virtual bool DoGetAttributes(HidAttributes& attributes) = 0;
  virtual bool DoGetFeature(std::span<uint8_t> report) = 0;
  virtual bool DoSetFeature(std::span<const uint8_t> report) = 0;
  virtual bool DoSetOutputReport(std::span<const uint8_t> report) = 0;
  virtual bool DoGetInputReport(std::span<uint8_t> report) = 0;
  virtual HidIoResult DoRead(std::span<uint8_t> buffer, uint32_t timeoutMs) = 0;
  virtual HidIoResult DoWrite(std::span<const uint8_t> report, uint32_t timeoutMs) = 0;
  virtual bool DoGetString(HidString kind, std::span<uint8_t> buffer, uint32_t index) = 0;

 private:
  enum class Kind { kInput, kOutput, kFeature };
  std::size_t DeclaredLength(Kind kind);
  bool caps_known_ = false;
  HidCaps caps_{};
};

struct HidOpenResult {
  std::unique_ptr<HidDevice> device;  // set exactly when status is kOk
  HidOpenStatus status = HidOpenStatus::kFailed;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Every present HID interface with its container id, in the system's order.
  virtual std::vector<HidInterface> ListInterfaces() = 0;
  // One attempt; no retry here (see OpenHidDevice).
  virtual HidOpenResult Open(WStringView path, HidOpenMode mode) = 0;
  // The friendly name of the paired Bluetooth device with this address (bytes as the device reports
  // them); nothing when no Bluetooth device matches.
  virtual std::optional<WString> BluetoothFriendlyName(const uint8_t (&address)[6]) = 0;
};

HidBackend& CurrentHidBackend();
// Installs `backend` (not owned); null restores the default. Answers the previous one.
HidBackend* SetHidBackend(HidBackend* backend);

#if defined(_WIN32)
// Wraps a HANDLE another program opened on a HID device (CreateFileW, overlapped) for the real
// backend's calls. The wrapper never closes or cancels the handle; its owner does.
std::unique_ptr<HidDevice> BorrowWindowsHidHandle(void* handle);
#endif

// Opens `path` through the current backend. A read-write open that meets a sharing violation is
// tried three times in all, 50 + (random mod 100) ms apart; every other failure ends at once.
HidOpenResult OpenHidDevice(WStringView path, HidOpenMode mode);

// The two lower-case hexadecimal spellings of a Bluetooth address (last byte first, first byte first),
// and whether a device id names that address: it contains either form after its first character,
// ignoring ASCII case.
struct BluetoothAddressForms {
  std::string reversed;
  std::string forward;
};
BluetoothAddressForms FormatBluetoothAddress(const uint8_t (&address)[6]);
bool DeviceIdNamesAddress(WStringView deviceId, const BluetoothAddressForms& forms);

}  // namespace kt
