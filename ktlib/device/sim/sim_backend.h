// Simulated HID devices: a backend whose interfaces are virtual devices, each answering through a
// firmware model. Every report a device receives is recorded for tests to check, and a request its
// firmware does not understand is recorded as an error rather than silently refused.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/hid_backend.h"

namespace kt::sim {

enum class SimRequest { kGetFeature, kSetFeature, kSetOutputReport, kGetInputReport, kWrite };

struct SimReport {
  SimRequest request;
  std::vector<uint8_t> bytes;  // as the device received them (at the declared length)
};

// A device's side of the wire, as its firmware sees it while answering. Used under the device's lock.
class SimIo {
 public:
  // Records that the firmware did not understand a request; answers false so the HID call fails.
  bool Unknown(std::string_view request, std::span<const uint8_t> bytes);
  void Error(std::string message) { errors_.push_back(std::move(message)); }
  // Queues an input report for the next read.
  void Emit(std::vector<uint8_t> report) { input_.push_back(std::move(report)); }
  // The device leaves the bus: every later call on it fails like on an unplugged device.
  void Disappear() { removed_ = true; }
  bool removed() const { return removed_; }

 private:
  friend class SimDevice;
  friend class SimHandle;
  std::vector<SimReport> received_;
  std::vector<std::string> errors_;
  std::deque<std::vector<uint8_t>> input_;
  bool removed_ = false;
};

// The behaviour behind one simulated interface. Every request defaults to "not understood".
class SimFirmware {
 public:
  virtual ~SimFirmware() = default;
  // Called once when the device is created, before any request.
  virtual void PowerOn(SimIo&) {}
  virtual bool GetFeature(SimIo& io, std::span<uint8_t> report);
  virtual bool SetFeature(SimIo& io, std::span<const uint8_t> report);
  virtual bool SetOutputReport(SimIo& io, std::span<const uint8_t> report);
  virtual bool GetInputReport(SimIo& io, std::span<uint8_t> report);
  // An output report written through the interrupt pipe.
  virtual bool Write(SimIo& io, std::span<const uint8_t> report);
  // Indexed strings the firmware computes; nothing falls back to the device description.
  virtual std::optional<std::vector<uint8_t>> IndexedString(uint32_t index);
};

struct SimDeviceSpec {
  WString path;
  WString containerId;
  HidCaps caps;
  HidAttributes attributes;
  std::optional<WString> product;
  std::optional<WString> manufacturer;
  std::optional<WString> serialNumber;
  std::map<uint32_t, std::vector<uint8_t>> indexedStrings;  // raw bytes as the device returns them
};

// One simulated interface (top-level collection). Thread-safe.
class SimDevice {
 public:
  SimDevice(SimDeviceSpec spec, std::unique_ptr<SimFirmware> firmware);

  const SimDeviceSpec& spec() const { return spec_; }
  SimFirmware& firmware() { return *firmware_; }

  std::vector<SimReport> Received() const;
  std::vector<SimReport> Received(SimRequest request) const;
  std::vector<std::string> Errors() const;
  void ClearReceived();

  void EmitInput(std::vector<uint8_t> report);
  void Remove();
  bool removed() const;
  // The next `count` read-write opens meet a sharing violation, as if another program held it.
  void HoldElsewhere(int count);

 private:
  friend class SimHandle;
  friend class SimBackend;
  HidOpenStatus OpenFor(HidOpenMode mode);
  void Close(HidOpenMode mode);

  const SimDeviceSpec spec_;
  const std::unique_ptr<SimFirmware> firmware_;
  mutable std::mutex mutex_;
  std::condition_variable input_ready_;
  SimIo io_;
  int read_write_opens_ = 0;
  int held_elsewhere_ = 0;
};

struct SimBluetoothDevice {
  WString hardwareId;  // e.g. "BTHENUM\Dev_a1b2c3d4e5f6"
  WString friendlyName;
};

class SimBackend final : public HidBackend {
 public:
  SimDevice& Add(SimDeviceSpec spec, std::unique_ptr<SimFirmware> firmware);
  void AddBluetooth(SimBluetoothDevice device);
  // Case-insensitive, like the system's paths; removed devices are still found.
  SimDevice* Find(WStringView path);
  std::vector<SimDevice*> Devices();
  // Every device's unexplained requests, prefixed with its path.
  std::vector<std::string> Errors() const;

  std::vector<HidInterface> ListInterfaces() override;
  HidOpenResult Open(WStringView path, HidOpenMode mode) override;
  std::optional<WString> BluetoothFriendlyName(const uint8_t (&address)[6]) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimDevice>> devices_;
  std::vector<SimBluetoothDevice> bluetooth_;
};

// Installs a backend for the lifetime of the object (tests, demonstrations).
class ScopedHidBackend {
 public:
  explicit ScopedHidBackend(HidBackend& backend) : previous_(SetHidBackend(&backend)) {}
  ~ScopedHidBackend() { SetHidBackend(previous_); }
  ScopedHidBackend(const ScopedHidBackend&) = delete;
  ScopedHidBackend& operator=(const ScopedHidBackend&) = delete;

 private:
  HidBackend* previous_;
};

// Builds a backend from a JSON description (format in device/sim/README.md). On failure answers null
// and a message naming what was wrong and where.
std::unique_ptr<SimBackend> ParseSimDevices(std::string_view json, std::string* error);
std::unique_ptr<SimBackend> LoadSimDevices(const std::filesystem::path& file, std::string* error);

}  // namespace kt::sim
