/*
 * Sets each discovery test up with a fresh registry from RegistryTest, a simulated HID backend
 * built from a JSON description or the desk file, and, unless real_clock_ is set, a transport
 * clock that moves only when the code under test sleeps. Devices and DeskDevices replace the
 * backend and install it through ScopedHidBackend. The other members then read that backend or the
 * device list the probes built from it. TearDown fails the test if the backend recorded errors,
 * uninstalls it and clears the clock before the registry is torn down. The free functions build
 * one-interface JSON descriptions and turn fixed-size wide fields into UTF-8.
 */
#include "discovery_fixture.h"

#include <atomic>
#include <mutex>

#include "device/registry.h"
#include "device/transport.h"
#include "misc/text.h"

namespace kt::test {

namespace {
// Simulated milliseconds; atomic, so sleeps made at the same time add up without losing any. Only
// this file can reach it and nothing resets it, so its value grows across tests and only
// differences between two readings mean anything.
std::atomic<uint64_t> g_now{0};
// Returns at once: a 20 ms sleep just moves the counted time on by 20.
void CountingSleep(uint32_t ms) { g_now += ms; }
uint64_t CountingNow() { return g_now.load(); }
}  // namespace

void DiscoveryTest::SetUp() {
  RegistryTest::SetUp();
  // Must run after the base SetUp; a test that needs real time sets real_clock_ before this runs,
  // and the default transport clock then stays.
  if (!real_clock_) device::SetTransportClock({&CountingSleep, &CountingNow});
}

void DiscoveryTest::TearDown() {
  if (backend_) {
    const auto errors = backend_->Errors();
    // gtest streams the message only when the expectation fails, so front() is evaluated only when
    // errors is non-empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  // The installation is dropped before the clock is cleared and before the registry's own
  // teardown; backend_ itself lives until the fixture is destroyed.
  installed_.reset();
  device::SetTransportClock({nullptr, nullptr});
  RegistryTest::TearDown();
}

sim::SimBackend& DiscoveryTest::Devices(const std::string& json) {
  std::string error;
  // Drops the previous installation before the assignment below destroys the backend it was made
  // from.
  installed_.reset();
  backend_ = sim::ParseSimDevices(json, &error);
  if (!backend_) {
    ADD_FAILURE() << error;
    // An empty backend keeps the returned reference valid, so a test with a bad description still
    // runs, with no devices, after reporting the parse error.
    backend_ = std::make_unique<sim::SimBackend>();
  }
  installed_ = std::make_unique<sim::ScopedHidBackend>(*backend_);
  return *backend_;
}

sim::SimBackend& DiscoveryTest::DeskDevices() {
  std::string error;
  installed_.reset();
  backend_ = sim::LoadSimDevices(KT_DESK_JSON, &error);
  if (!backend_) {
    ADD_FAILURE() << error;
    backend_ = std::make_unique<sim::SimBackend>();
  }
  installed_ = std::make_unique<sim::ScopedHidBackend>(*backend_);
  return *backend_;
}

// Throwing ends the test with a failure naming the path, rather than returning a null reference.
sim::SimDevice& DiscoveryTest::Device(const std::string& path) {
  sim::SimDevice* d = backend_->Find(Utf8ToUtf16(path));
  if (d == nullptr) throw std::runtime_error("no simulated device " + path);
  return *d;
}

KT_ITEM_DEF DiscoveryTest::OnlyDevice() {
  // EXPECT, not ASSERT: on a wrong count the test goes on with whatever record index 0 gives.
  EXPECT_EQ(KT_GetDeviceCount(), 1);
  return KT_GetDeviceInfoByIndex(0);
}

KT_ITEM_DEF DiscoveryTest::DeviceAt(const std::string& path) {
  const int n = KT_GetDeviceCount();
  for (int i = 0; i < n; ++i) {
    KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(static_cast<unsigned>(i));
    // Exact, case-sensitive comparison of the whole path, so a path stored lower-cased is found
    // only by its lower-cased form.
    if (KT_UTF8(r.path) == path) return r;
  }
  // The value-initialised record has uniqueId 0, which callers can test for absence.
  return KT_ITEM_DEF{};
}

// Interfaces whose container id is empty are skipped.
void DiscoveryTest::EnterContainerIds() {
  for (const HidInterface& i : backend_->ListInterfaces())
    if (!i.containerId.empty()) device::EnterContainerId(i.path, i.containerId);
}

// Doubles each backslash and nothing else: a\b becomes a\\b.
std::string Escaped(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string Interface(const std::string& path, const std::string& body) {
  // The machine's paired Bluetooth devices, whose names the Bluetooth families look up by address.
  const std::string bluetooth = R"("bluetooth": [{"hardware_id": "BTHENUM\\Dev_605040302010", "name": "Air Mouse A1"},
                                                {"hardware_id": "BTHENUM\\Dev_a1b2c3d4e5f6", "name": "M3 Wireless"}])";
  // Gives {"devices": [{"path": "<escaped path>", <body>}], "bluetooth": [...]}, so body must be a
  // run of JSON members without braces.
  return "{\"devices\": [{\"path\": \"" + Escaped(path) + "\", " + body + "}], " + bluetooth + "}";
}

std::string Utf8(const KT_WCHAR* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return Utf16ToUtf8(WStringView(text, n));
}

}  // namespace kt::test
