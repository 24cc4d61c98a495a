#include "device/sim/families/gaming_g4_firmware.h"
#include "device/sim/families/family_models.h"
#include "device/sim/families/gaming_memory_firmware.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kt::sim {

std::optional<std::vector<uint8_t>> GamingG4Firmware::IndexedString(uint32_t index) {
  if (index == 199) {
    std::vector<uint8_t> t(16, 0);
    t[0] = 16;
    t[1] = 0x03;
    t[2] = 'Q';
    t[3] = 'R';
    t[4] = 'G';
    t[5] = params_.revision;
    t[6] = params_.sensorIndex;
    return t;
  }
  if (index == 198 && params_.string198)
    return std::vector<uint8_t>{params_.modelId, params_.subVendorId, params_.subProductId, 0, 0, 0};
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> GamingG4Firmware::Command(SimIo& io, std::span<const uint8_t> r) {
  if (r[1] != 9) {
    uint8_t check = 0;
    for (std::size_t i = 1; i <= 7; ++i) check ^= r[i];
    if (r[8] != check) {
      io.Unknown("command with a wrong check byte", r);
      return std::nullopt;
    }
  }
  const auto is = [&](std::initializer_list<uint8_t> bytes1to7) {
    return std::equal(bytes1to7.begin(), bytes1to7.end(), r.begin() + 1);
  };
  // An all-zero command does nothing; the device reads back zeros (other families' identify).
  if (is({0, 0, 0, 0, 0, 0, 0})) return std::vector<uint8_t>(9, 0);
  if (r[1] == 0x00 && r[2] == 0x01 && r[7] == 0x12 && r[4] == 0 && r[5] == 0 && r[6] == 0) {
    // The same number again does not restart the device's work on it.
    if (r[3] != number_) since_number_ = 0;
    number_ = r[3];
    return std::vector<uint8_t>{};
  }
  if (is({0, 0, 0, 0, 0, 0, 0x12})) {
    ++read_backs_;
    const bool echo = !params_.silent && since_number_++ >= params_.echoAfter;
    return std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, echo ? number_ : uint8_t{0}, 0};
  }
  io.Unknown("set feature", r);
  return std::nullopt;
}

std::unique_ptr<SimFirmware> MakeGamingG4Firmware(const nlohmann::json& f) {
  GamingG4Params p;
  p.revision = param::Byte(f, "revision", p.revision);
  p.sensorIndex = param::Byte(f, "sensor_index", p.sensorIndex);
  p.string198 = param::Flag(f, "string_198", p.string198);
  p.modelId = param::Byte(f, "model_id", p.modelId);
  p.subVendorId = param::Byte(f, "sub_vendor_id", p.subVendorId);
  p.subProductId = param::Byte(f, "sub_product_id", p.subProductId);
  p.echoAfter = param::Byte(f, "echo_after", 0);
  p.silent = param::Flag(f, "silent", false);
  // With its memory, which the probe reads once the device is accepted.
  auto model = std::make_unique<GamingG4MemoryFirmware>(p, GamingMemoryState{});
  param::Busy(f, *model);
  return model;
}

}  // namespace kt::sim
