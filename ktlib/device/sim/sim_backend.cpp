// Simulated devices: the backend, the open handles and the description loader.
#include "device/sim/sim_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "device/sim/sim_firmware.h"
#include "device/sim/sim_json.h"

namespace kt::sim {

using nlohmann::json;

// ---- SimIo and the firmware defaults ----

bool SimIo::Unknown(std::string_view request, std::span<const uint8_t> bytes) {
  // Builds a message such as: not understood: write 01 03 00, giving every byte as two lowercase
  // hex digits. The hex buffer holds the space, the two digits and the terminator.
  std::string message = "not understood: " + std::string(request);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
    message += hex;
  }
  errors_.push_back(std::move(message));
  return false;
}

// Each default records its request as not understood and fails the call, so a firmware overrides
// only the requests its device answers.
bool SimFirmware::GetFeature(SimIo& io, std::span<uint8_t> report) { return io.Unknown("get feature", report); }
bool SimFirmware::SetFeature(SimIo& io, std::span<const uint8_t> report) { return io.Unknown("set feature", report); }
bool SimFirmware::SetOutputReport(SimIo& io, std::span<const uint8_t> report) {
  return io.Unknown("set output report", report);
}
bool SimFirmware::GetInputReport(SimIo& io, std::span<uint8_t> report) {
  return io.Unknown("get input report", report);
}
bool SimFirmware::Write(SimIo& io, std::span<const uint8_t> report) { return io.Unknown("write", report); }
// With no computed string, DoGetString falls back to the description's indexed_strings.
std::optional<std::vector<uint8_t>> SimFirmware::IndexedString(uint32_t) { return std::nullopt; }

// ---- SimDevice ----

SimDevice::SimDevice(SimDeviceSpec spec, std::unique_ptr<SimFirmware> firmware)
    : spec_(std::move(spec)), firmware_(std::move(firmware)) {
  // PowerOn runs in the constructor without the lock, before Add publishes the device. Anything it
  // emits is therefore already queued for the first read.
  firmware_->PowerOn(io_);
}

std::vector<SimReport> SimDevice::Received() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so tests can inspect it while handles keep recording.
  return io_.received_;
}

std::vector<SimReport> SimDevice::Received(SimRequest request) const {
  std::lock_guard lock(mutex_);
  std::vector<SimReport> out;
  for (const SimReport& r : io_.received_)
    if (r.request == request) out.push_back(r);
  return out;
}

std::vector<std::string> SimDevice::Errors() const {
  std::lock_guard lock(mutex_);
  return io_.errors_;
}

void SimDevice::ClearReceived() {
  std::lock_guard lock(mutex_);
  // Only the recorded reports are cleared; errors and queued input stay.
  io_.received_.clear();
}

void SimDevice::EmitInput(std::vector<uint8_t> report) {
  {
    std::lock_guard lock(mutex_);
    io_.Emit(std::move(report));
  }
  // The notify comes after the lock is released, so a reader woken in DoRead can take the lock at
  // once.
  input_ready_.notify_all();
}

void SimDevice::Remove() {
  {
    std::lock_guard lock(mutex_);
    io_.Disappear();
  }
  // Wakes readers blocked in DoRead so that they fail now rather than at their timeout.
  input_ready_.notify_all();
}

bool SimDevice::removed() const {
  std::lock_guard lock(mutex_);
  return io_.removed_;
}

void SimDevice::HoldElsewhere(int count) {
  std::lock_guard lock(mutex_);
  // Replaces any remaining count instead of adding to it.
  held_elsewhere_ = count;
}

// Read-write opens share reading only, so a second read-write open conflicts with the first; opens
// without access never conflict.
HidOpenStatus SimDevice::OpenFor(HidOpenMode mode) {
  std::lock_guard lock(mutex_);
  // Removal fails every open, even a query open. Query opens neither use up held_elsewhere_ nor
  // count as read-write. With HoldElsewhere(1), the first read-write open fails, the second
  // succeeds, and a third fails while the second stays open.
  if (io_.removed_) return HidOpenStatus::kNotFound;
  if (mode == HidOpenMode::kQuery) return HidOpenStatus::kOk;
  if (held_elsewhere_ > 0) {
    --held_elsewhere_;
    return HidOpenStatus::kSharingViolation;
  }
  if (read_write_opens_ > 0) return HidOpenStatus::kSharingViolation;
  ++read_write_opens_;
  return HidOpenStatus::kOk;
}

void SimDevice::Close(HidOpenMode mode) {
  std::lock_guard lock(mutex_);
  // Closing a query handle changes nothing. A read-write close balances the increment in OpenFor,
  // because Open makes a handle only after kOk.
  if (mode == HidOpenMode::kReadWrite) --read_write_opens_;
}

// ---- open handles ----

class SimHandle final : public HidDevice {
 public:
  SimHandle(std::shared_ptr<SimDevice> device, HidOpenMode mode) : device_(std::move(device)), mode_(mode) {}
  // The shared_ptr keeps the device alive as long as the handle exists, and destroying the handle
  // frees its read-write slot.
  ~SimHandle() override { device_->Close(mode_); }

 protected:
  bool DoGetCaps(HidCaps& caps) override {
    if (device_->removed()) return false;
    caps = device_->spec().caps;
    return true;
  }
  bool DoGetAttributes(HidAttributes& attributes) override {
    if (device_->removed()) return false;
    attributes = device_->spec().attributes;
    return true;
  }
  bool DoGetFeature(std::span<uint8_t> report) override {
    // All four report requests go through Request, which records the bytes before the firmware
    // sees them.
    return Request(SimRequest::kGetFeature, report, [&](SimFirmware& f, SimIo& io) { return f.GetFeature(io, report); });
  }
  bool DoSetFeature(std::span<const uint8_t> report) override {
    return Request(SimRequest::kSetFeature, report, [&](SimFirmware& f, SimIo& io) { return f.SetFeature(io, report); });
  }
  bool DoSetOutputReport(std::span<const uint8_t> report) override {
    return Request(SimRequest::kSetOutputReport, report,
                   [&](SimFirmware& f, SimIo& io) { return f.SetOutputReport(io, report); });
  }
  bool DoGetInputReport(std::span<uint8_t> report) override {
    return Request(SimRequest::kGetInputReport, report,
                   [&](SimFirmware& f, SimIo& io) { return f.GetInputReport(io, report); });
  }

  HidIoResult DoRead(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    std::unique_lock lock(device_->mutex_);
    SimIo& io = device_->io_;
    // Access is checked before removal or queued input, so a read on a query handle fails and logs
    // an error even when input is waiting.
    if (!ReadWrite(io, "read")) return {HidIoStatus::kFailed, 0};
    device_->input_ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return io.removed_ || !io.input_.empty(); });
    // Once the device is removed, reads fail even if reports are still queued.
    if (io.removed_) return {HidIoStatus::kFailed, 0};
    if (io.input_.empty()) return {HidIoStatus::kTimedOut, 0};
    const std::vector<uint8_t> report = std::move(io.input_.front());
    io.input_.pop_front();
    // A report longer than the buffer is cut and the rest is lost. A shorter report leaves the end
    // of the buffer untouched. For example, a 9-byte report read into a 64-byte buffer returns 9.
    const std::size_t n = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), n, buffer.begin());
    return {HidIoStatus::kOk, n};
  }

  // The timeout is ignored, because the firmware answers at once.
  HidIoResult DoWrite(std::span<const uint8_t> report, uint32_t) override {
    bool ok = false;
    {
      std::lock_guard lock(device_->mutex_);
      SimIo& io = device_->io_;
      // As in DoRead, access is checked before removal.
      if (!ReadWrite(io, "write")) return {HidIoStatus::kFailed, 0};
      if (io.removed_) return {HidIoStatus::kFailed, 0};
      // The write is recorded before the firmware runs, so refused writes still appear in
      // Received.
      io.received_.push_back({SimRequest::kWrite, {report.begin(), report.end()}});
      ok = device_->firmware_->Write(io, report);
    }
    // Wakes readers, because the firmware may have queued a reply, as MuchipFirmware::Write does.
    device_->input_ready_.notify_all();
    return ok ? HidIoResult{HidIoStatus::kOk, report.size()} : HidIoResult{HidIoStatus::kFailed, 0};
  }

  bool DoGetString(HidString kind, std::span<uint8_t> buffer, uint32_t index) override {
    std::vector<uint8_t> bytes;
    {
      std::lock_guard lock(device_->mutex_);
      if (device_->io_.removed_) return false;
      const SimDeviceSpec& spec = device_->spec();
      const std::optional<WString>* text = nullptr;
      // Product, manufacturer and serial come from the description. kIndexed leaves text null and
      // uses index, which the other kinds ignore.
      switch (kind) {
        case HidString::kProduct: text = &spec.product; break;
        case HidString::kManufacturer: text = &spec.manufacturer; break;
        case HidString::kSerialNumber: text = &spec.serialNumber; break;
        case HidString::kIndexed: break;
      }
      if (text != nullptr) {
        // An absent string fails. A present one is encoded as UTF-16LE with a two-byte terminator,
        // so "Ab" becomes 41 00 62 00 00 00.
        if (!*text) return false;
        for (KT_WCHAR c : **text) {
          bytes.push_back(static_cast<uint8_t>(c & 0xFF));
          bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
      } else if (auto computed = device_->firmware_->IndexedString(index)) {
        bytes = std::move(*computed);
      } else if (auto it = spec.indexedStrings.find(index); it != spec.indexedStrings.end()) {
        bytes = it->second;
      } else {
        return false;
      }
    }
    // The whole buffer is zeroed first, then filled with as many bytes as fit. A short buffer can
    // therefore lose the terminator.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    std::copy_n(bytes.begin(), std::min(bytes.size(), buffer.size()), buffer.begin());
    return true;
  }

 private:
  // Reads and writes need read-write access; asking without it is the caller's mistake.
  bool ReadWrite(SimIo& io, const char* what) {
    // This runs with the device lock held. A refusal is logged as a device error, not as a request
    // that was not understood.
    if (mode_ == HidOpenMode::kReadWrite) return true;
    io.Error(std::string(what) + " on a handle opened for queries only");
    return false;
  }

  template <typename Bytes, typename Call>
  bool Request(SimRequest request, Bytes report, Call call) {
    bool ok = false;
    {
      std::lock_guard lock(device_->mutex_);
      SimIo& io = device_->io_;
      // A removed device fails the call without recording anything or logging an error.
      if (io.removed_) return false;
      // For get requests, this records the caller's buffer as passed in, before the firmware fills
      // it.
      io.received_.push_back({request, {report.begin(), report.end()}});
      ok = call(*device_->firmware_, io);
    }
    // Notifies readers, because the firmware may emit input while answering.
    device_->input_ready_.notify_all();
    return ok;
  }

  std::shared_ptr<SimDevice> device_;
  HidOpenMode mode_;
};

// ---- the backend ----

namespace {

bool SamePath(WStringView a, WStringView b) {
  // The paths must have equal length, and each pair of characters is compared after AsciiLower.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](KT_WCHAR x, KT_WCHAR y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

SimDevice& SimBackend::Add(SimDeviceSpec spec, std::unique_ptr<SimFirmware> firmware) {
  // The device, and so its PowerOn, is built before the backend lock is taken.
  auto device = std::make_shared<SimDevice>(std::move(spec), std::move(firmware));
  std::lock_guard lock(mutex_);
  devices_.push_back(device);
  // Devices are never taken out of devices_, so the returned reference stays valid as long as the
  // backend lives.
  return *device;
}

void SimBackend::AddBluetooth(SimBluetoothDevice device) {
  std::lock_guard lock(mutex_);
  bluetooth_.push_back(std::move(device));
}

SimDevice* SimBackend::Find(WStringView path) {
  std::lock_guard lock(mutex_);
  for (const auto& d : devices_)
    if (SamePath(d->spec().path, path)) return d.get();
  return nullptr;
}

std::vector<SimDevice*> SimBackend::Devices() {
  std::lock_guard lock(mutex_);
  std::vector<SimDevice*> out;
  for (const auto& d : devices_) out.push_back(d.get());
  return out;
}

std::vector<std::string> SimBackend::Errors() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& d : devices_)
    for (const std::string& e : d->Errors()) out.push_back(Utf16ToUtf8(d->spec().path) + ": " + e);
  return out;
}

std::vector<HidInterface> SimBackend::ListInterfaces() {
  std::lock_guard lock(mutex_);
  std::vector<HidInterface> out;
  for (const auto& d : devices_)
    if (!d->removed()) out.push_back({d->spec().path, d->spec().containerId});
  return out;
}

HidOpenResult SimBackend::Open(WStringView path, HidOpenMode mode) {
  std::shared_ptr<SimDevice> device;
  {
    std::lock_guard lock(mutex_);
    for (const auto& d : devices_)
      if (SamePath(d->spec().path, path)) device = d;
  }
  if (!device) return {nullptr, HidOpenStatus::kNotFound};
  // OpenFor runs after the backend lock is released and takes only the device's own lock.
  const HidOpenStatus status = device->OpenFor(mode);
  // No handle is made on failure, so Close is never called for an open that did not count.
  if (status != HidOpenStatus::kOk) return {nullptr, status};
  return {std::make_unique<SimHandle>(std::move(device), mode), HidOpenStatus::kOk};
}

std::optional<WString> SimBackend::BluetoothFriendlyName(const uint8_t (&address)[6]) {
  // The address forms are computed outside the lock. The first Bluetooth entry whose hardware ID
  // names the address supplies the friendly name.
  const BluetoothAddressForms forms = FormatBluetoothAddress(address);
  std::lock_guard lock(mutex_);
  for (const SimBluetoothDevice& b : bluetooth_)
    if (DeviceIdNamesAddress(b.hardwareId, forms)) return b.friendlyName;
  return std::nullopt;
}

// ---- the description loader ----

namespace {

std::optional<WString> OptionalText(const json& d, const char* key) {
  const auto it = d.find(key);
  if (it == d.end()) return std::nullopt;
  // A missing key gives nullopt, but a present value that is not text is an error.
  if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be text");
  return Utf8ToUtf16(it->get_ref<const std::string&>());
}

uint16_t Word(const json& d, const char* key, bool required) {
  const auto it = d.find(key);
  if (it == d.end()) {
    // A missing required key throws, and a missing optional one reads as 0.
    if (required) throw std::runtime_error(std::string("missing \"") + key + "\"");
    return 0;
  }
  const uint32_t n = SimJsonNumber(*it, key);
  // Values above 0xFFFF are refused rather than cut to 16 bits.
  if (n > 0xFFFF) throw std::runtime_error(std::string("\"") + key + "\" does not fit 16 bits");
  return static_cast<uint16_t>(n);
}

// One interface from its merged description (device fields overlaid by the collection's own).
void AddInterface(SimBackend& backend, const json& d) {
  SimDeviceSpec spec;
  const auto path = OptionalText(d, "path");
  // The path is required and must not be empty; the container defaults to empty text.
  if (!path || path->empty()) throw std::runtime_error("missing \"path\"");
  spec.path = *path;
  spec.containerId = OptionalText(d, "container").value_or(WString());
  spec.caps.usagePage = Word(d, "usage_page", true);
  spec.caps.usage = Word(d, "usage", true);
  spec.caps.inputReportLength = Word(d, "input_length", false);
  spec.caps.outputReportLength = Word(d, "output_length", false);
  spec.caps.featureReportLength = Word(d, "feature_length", false);
  spec.attributes.vendorId = Word(d, "vendor_id", true);
  spec.attributes.productId = Word(d, "product_id", true);
  spec.attributes.versionNumber = Word(d, "version", false);
  spec.product = OptionalText(d, "product");
  spec.manufacturer = OptionalText(d, "manufacturer");
  spec.serialNumber = OptionalText(d, "serial");
  if (const auto it = d.find("indexed_strings"); it != d.end()) {
    if (!it->is_object()) throw std::runtime_error("\"indexed_strings\" must be an object keyed by index");
    for (const auto& [key, value] : it->items()) {
      // JSON object keys are text, so each key is wrapped in a json value before SimJsonNumber
      // reads it.
      const uint32_t index = SimJsonNumber(json(key), "indexed string index");
      std::vector<uint8_t> bytes;
      if (value.is_string()) {  // text, stored as the device would: UTF-16LE with a terminator
        for (KT_WCHAR c : Utf8ToUtf16(value.get_ref<const std::string&>())) {
          bytes.push_back(static_cast<uint8_t>(c & 0xFF));
          bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        bytes.insert(bytes.end(), {0, 0});
      } else if (value.is_object() && value.contains("bytes")) {
        // Raw bytes are stored as given, the way the device returns them.
        bytes = SimJsonBytes(value.at("bytes"), "indexed string bytes");
      } else {
        throw std::runtime_error("indexed string " + key + ": text or {\"bytes\": ...} expected");
      }
      spec.indexedStrings[index] = std::move(bytes);
    }
  }
  const auto firmware = d.find("firmware");
  if (firmware == d.end()) throw std::runtime_error("missing \"firmware\"");
  std::string error;
  // A firmware that fails to build supplies its own message, and the caller prefixes it with where
  // the failure happened.
  std::unique_ptr<SimFirmware> model = MakeSimFirmware(*firmware, &error);
  if (!model) throw std::runtime_error(error);
  // The interface is added only after every field has parsed, so an interface whose parsing throws
  // is never added.
  backend.Add(std::move(spec), std::move(model));
}

}  // namespace

std::unique_ptr<SimBackend> ParseSimDevices(std::string_view text, std::string* error) {
  json root;
  try {
    // Syntax errors are reported here, apart from the structural errors below, which all carry the
    // position kept in where.
    root = json::parse(text);
  } catch (const json::exception& e) {
    *error = std::string("not valid JSON: ") + e.what();
    return nullptr;
  }
  auto backend = std::make_unique<SimBackend>();
  std::string where = "top level";
  try {
    if (!root.is_object() || !root.contains("devices") || !root.at("devices").is_array())
      throw std::runtime_error("expected an object with a \"devices\" array");
    std::size_t n = 0;
    for (const json& device : root.at("devices")) {
      where = "device " + std::to_string(n++);
      if (!device.is_object()) throw std::runtime_error("not an object");
      const auto collections = device.find("collections");
      if (collections == device.end()) {
        // A device without collections is itself one interface.
        AddInterface(*backend, device);
        continue;
      }
      if (!collections->is_array() || collections->empty())
        throw std::runtime_error("\"collections\" must be a non-empty array");
      std::size_t c = 0;
      for (const json& collection : *collections) {
        where = "device " + std::to_string(n - 1) + " collection " + std::to_string(c++);
        if (!collection.is_object()) throw std::runtime_error("not an object");
        // Each collection becomes one interface: a copy of the device without "collections",
        // overlaid with the collection's keys. update replaces whole top-level values, so a
        // collection's firmware object replaces the device's rather than merging into it.
        json merged = device;
        merged.erase("collections");
        merged.update(collection);
        AddInterface(*backend, merged);
      }
    }
    where = "bluetooth";
    if (const auto it = root.find("bluetooth"); it != root.end()) {
      for (const json& b : *it) {
        if (!b.is_object()) throw std::runtime_error("not an object");
        // Each Bluetooth entry needs both hardware_id and name as text.
        auto id = OptionalText(b, "hardware_id");
        auto name = OptionalText(b, "name");
        if (!id || !name) throw std::runtime_error("needs \"hardware_id\" and \"name\"");
        backend->AddBluetooth({*id, *name});
      }
    }
  } catch (const std::exception& e) {
    *error = where + ": " + e.what();
    return nullptr;
  }
  return backend;
}

std::unique_ptr<SimBackend> LoadSimDevices(const std::filesystem::path& file, std::string* error) {
  // The whole file is read in binary mode and then parsed as text.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot read " + file.string();
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto backend = ParseSimDevices(text.str(), error);
  // Errors are prefixed with the file name, as in: devices.json: device 0: missing "firmware".
  if (!backend) *error = file.string() + ": " + *error;
  return backend;
}

}  // namespace kt::sim
