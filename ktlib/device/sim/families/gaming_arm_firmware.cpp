#include "device/sim/families/gaming_arm_firmware.h"
#include "device/sim/families/family_models.h"
#include "device/sim/families/gaming_memory_firmware.h"

#include <nlohmann/json.hpp>

namespace kt::sim {

std::optional<std::vector<uint8_t>> GamingArmFirmware::IndexedString(uint32_t index) {
  if (index != 199) return std::nullopt;
  std::vector<uint8_t> t(32, 0);
  t[0] = 32;
  t[1] = 0x03;
  t[2] = 'Q';
  t[3] = 'G';
  t[4] = params_.generation;
  t[5] = params_.revision;
  t[6] = params_.sensorIndex;
  t[7] = params_.modelId;
  t[8] = params_.subVendorId;
  t[9] = params_.subProductId;
  t[10] = params_.gamingWord;
  t[11] = params_.receiver ? 0x40 : 0x00;
  t[21] = params_.byte21;
  t[24] = params_.battery;
  return t;
}

std::unique_ptr<SimFirmware> MakeGamingArmFirmware(const nlohmann::json& f) {
  GamingArmParams p;
  p.generation = param::Byte(f, "generation", p.generation);
  p.revision = param::Byte(f, "revision", p.revision);
  p.sensorIndex = param::Byte(f, "sensor_index", p.sensorIndex);
  p.modelId = param::Byte(f, "model_id", p.modelId);
  p.subVendorId = param::Byte(f, "sub_vendor_id", p.subVendorId);
  p.subProductId = param::Byte(f, "sub_product_id", p.subProductId);
  p.gamingWord = param::Byte(f, "gaming_word", p.gamingWord);
  p.receiver = param::Flag(f, "receiver", p.receiver);
  p.byte21 = param::Byte(f, "byte_21", p.byte21);
  p.battery = param::Byte(f, "battery", p.battery);
  // With its memory, which the probe reads once the device is accepted.
  auto model = std::make_unique<GamingArmMemoryFirmware>(p, GamingMemoryState{});
  param::Busy(f, *model);
  return model;
}

}  // namespace kt::sim
