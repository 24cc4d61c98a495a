// Discovery tests run the probes against simulated devices: a fresh registry per test, the
// recorded event callback, and a transport clock whose sleeps only count, so protocol delays cost
// nothing.
#pragma once

#include <memory>
#include <string>

#include "../registry_fixture.h"
#include "device/sim/sim_backend.h"

namespace kt::test {

class DiscoveryTest : public RegistryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Devices from a description (the format of device/sim/README.md); fails the test when it does
  // not load.
  sim::SimBackend& Devices(const std::string& json);
  sim::SimBackend& DeskDevices();  // tests/device/data/desk.json
  sim::SimDevice& Device(const std::string& path);

  // The single device-list record (fails unless there is exactly one).
  KT_ITEM_DEF OnlyDevice();
  // The device-list record whose path is `path`; a zero record when none.
  KT_ITEM_DEF DeviceAt(const std::string& path);
  // Enters every simulated interface's container id, as an enumeration does before probing.
  void EnterContainerIds();

  std::unique_ptr<sim::SimBackend> backend_;
  std::unique_ptr<sim::ScopedHidBackend> installed_;
  bool real_clock_ = false;  // a test that measures time sets it before SetUp
};

// A path as a JSON string's contents.
std::string Escaped(const std::string& path);
// One interface as a JSON device description.
std::string Interface(const std::string& path, const std::string& body);
std::string Utf8(const KT_WCHAR* text, std::size_t capacity);
#define KT_UTF8(field) ::kt::test::Utf8(field, sizeof(field) / sizeof(field[0]))

}  // namespace kt::test
