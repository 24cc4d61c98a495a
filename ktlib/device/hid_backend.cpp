// The portable half of the HID seam: report padding, the open retry, the installable backend and
// the Bluetooth address matching shared by the backends.
#include "device/hid_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "device/sim/sim_backend.h"

namespace kt {

// The platform's own backend: device/win/ on Windows, an empty one elsewhere.
HidBackend& SystemHidBackend();

// ---- HidDevice: padding to the declared lengths ----

std::size_t HidDevice::DeclaredLength(Kind kind) {
  if (!caps_known_) caps_known_ = DoGetCaps(caps_);
  if (!caps_known_) return 0;
  switch (kind) {
    case Kind::kInput: return caps_.inputReportLength;
    case Kind::kOutput: return caps_.outputReportLength;
    case Kind::kFeature: return caps_.featureReportLength;
  }
  return 0;
}

namespace {

// Runs `call` on a buffer of at least `declared` bytes whose start is `report`, then copies back
// what fits into the caller's buffer.
template <typename Call>
bool WithPaddedIn(std::span<uint8_t> report, std::size_t declared, Call call) {
  if (report.empty()) return false;
  if (report.size() >= declared) return call(report);
  std::vector<uint8_t> full(declared, 0);
  full[0] = report[0];
  const bool ok = call(std::span<uint8_t>(full));
  if (ok) std::copy_n(full.begin(), report.size(), report.begin());
  return ok;
}

template <typename Call>
auto WithPaddedOut(std::span<const uint8_t> report, std::size_t declared, Call call) {
  if (report.size() >= declared) return call(report);
  std::vector<uint8_t> full(declared, 0);
  std::copy(report.begin(), report.end(), full.begin());
  return call(std::span<const uint8_t>(full));
}

}  // namespace

// Asked afresh each time (the device may have gone); the padding keeps the first answer.
bool HidDevice::GetCaps(HidCaps& caps) {
  HidCaps fresh;
  if (!DoGetCaps(fresh)) return false;
  caps = caps_ = fresh;
  caps_known_ = true;
  return true;
}

bool HidDevice::GetAttributes(HidAttributes& attributes) { return DoGetAttributes(attributes); }

bool HidDevice::GetFeature(std::span<uint8_t> report) {
  return WithPaddedIn(report, DeclaredLength(Kind::kFeature),
                      [this](std::span<uint8_t> r) { return DoGetFeature(r); });
}

bool HidDevice::SetFeature(std::span<const uint8_t> report) {
  if (report.empty()) return false;
  return WithPaddedOut(report, DeclaredLength(Kind::kFeature),
                       [this](std::span<const uint8_t> r) { return DoSetFeature(r); });
}

bool HidDevice::SetOutputReport(std::span<const uint8_t> report) {
  if (report.empty()) return false;
  return WithPaddedOut(report, DeclaredLength(Kind::kOutput),
                       [this](std::span<const uint8_t> r) { return DoSetOutputReport(r); });
}

bool HidDevice::GetInputReport(std::span<uint8_t> report) {
  return WithPaddedIn(report, DeclaredLength(Kind::kInput),
                      [this](std::span<uint8_t> r) { return DoGetInputReport(r); });
}

HidIoResult HidDevice::Read(std::span<uint8_t> buffer, uint32_t timeoutMs) {
  if (buffer.empty()) return {};
  const std::size_t declared = DeclaredLength(Kind::kInput);
  if (buffer.size() >= declared) return DoRead(buffer, timeoutMs);
  std::vector<uint8_t> full(declared, 0);
  HidIoResult result = DoRead(std::span<uint8_t>(full), timeoutMs);
  result.bytes = std::min(result.bytes, buffer.size());
  std::copy_n(full.begin(), result.bytes, buffer.begin());
  return result;
}

HidIoResult HidDevice::Write(std::span<const uint8_t> report, uint32_t timeoutMs) {
  if (report.empty()) return {};
  HidIoResult result = WithPaddedOut(report, DeclaredLength(Kind::kOutput),
                                     [&](std::span<const uint8_t> r) { return DoWrite(r, timeoutMs); });
  result.bytes = std::min(result.bytes, report.size());
  return result;
}

bool HidDevice::GetString(HidString kind, std::span<uint8_t> buffer, uint32_t index) {
  if (buffer.empty()) return false;
  return DoGetString(kind, buffer, index);
}

bool HidDevice::GetString(HidString kind, std::span<KT_WCHAR> text, uint32_t index) {
  std::fill(text.begin(), text.end(), KT_WCHAR{0});
  std::vector<uint8_t> bytes(text.size() * 2, 0);
  if (!GetString(kind, std::span<uint8_t>(bytes), index)) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<KT_WCHAR>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  if (!text.empty()) text.back() = 0;
  return true;
}

// ---- the installable backend ----

namespace {

std::atomic<HidBackend*> g_backend{nullptr};

// The real backend, unless QUILLON_SIM_DEVICES names a description of simulated devices. A file that
// does not load leaves an empty simulation: whoever asked for simulated devices must not get the
// real ones instead.
HidBackend& DefaultHidBackend() {
  static HidBackend* const chosen = [] {
    const char* file = std::getenv("QUILLON_SIM_DEVICES");
    if (file == nullptr || *file == '\0') return &SystemHidBackend();
    static std::unique_ptr<sim::SimBackend> simulated;
    std::string error;
    simulated = sim::LoadSimDevices(std::filesystem::path(file), &error);
    if (!simulated) {
      std::fprintf(stderr, "QUILLON_SIM_DEVICES: %s\n", error.c_str());
      simulated = std::make_unique<sim::SimBackend>();
    }
    return static_cast<HidBackend*>(simulated.get());
  }();
  return *chosen;
}

}  // namespace

HidBackend& CurrentHidBackend() {
  HidBackend* b = g_backend.load();
  return b ? *b : DefaultHidBackend();
}

HidBackend* SetHidBackend(HidBackend* backend) { return g_backend.exchange(backend); }

HidOpenResult OpenHidDevice(WStringView path, HidOpenMode mode) {
  HidBackend& backend = CurrentHidBackend();
  constexpr int kAttempts = 3;
  HidOpenResult result;
  for (int attempt = 1;; ++attempt) {
    result = backend.Open(path, mode);
    if (result.status != HidOpenStatus::kSharingViolation || mode != HidOpenMode::kReadWrite ||
        attempt == kAttempts)
      return result;
    thread_local std::minstd_rand random{std::random_device{}()};
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 100));
  }
}

// ---- Bluetooth addresses ----

BluetoothAddressForms FormatBluetoothAddress(const uint8_t (&a)[6]) {
  char reversed[13];
  char forward[13];
  std::snprintf(reversed, sizeof reversed, "%02x%02x%02x%02x%02x%02x", a[5], a[4], a[3], a[2], a[1], a[0]);
  std::snprintf(forward, sizeof forward, "%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  return {reversed, forward};
}

bool DeviceIdNamesAddress(WStringView deviceId, const BluetoothAddressForms& forms) {
  std::string lower;
  lower.reserve(deviceId.size());
  for (KT_WCHAR c : deviceId) lower.push_back(c < 0x80 ? AsciiLower(static_cast<char>(c)) : '?');
  for (const std::string* form : {&forms.reversed, &forms.forward}) {
    const std::size_t at = lower.find(*form, 1);
    if (at != std::string::npos) return true;
  }
  return false;
}

#if !defined(_WIN32)

namespace {

// No HID stack in the portable build: no interfaces, nothing to open.
class NoHid final : public HidBackend {
 public:
  std::vector<HidInterface> ListInterfaces() override { return {}; }
  HidOpenResult Open(WStringView, HidOpenMode) override { return {nullptr, HidOpenStatus::kNotFound}; }
  std::optional<WString> BluetoothFriendlyName(const uint8_t (&)[6]) override { return std::nullopt; }
};

}  // namespace

HidBackend& SystemHidBackend() {
  static NoHid none;
  return none;
}

#endif

}  // namespace kt
