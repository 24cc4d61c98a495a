// Types 3 and 4: the gaming ARM family. Identification lives in indexed string 199 ("QG",
// generation, revision, sensor, model, sub ids, receiver bit, battery); commands go through the
// 64-byte feature report 1, which the gaming work extends.
#pragma once
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct GamingArmParams {
  uint8_t generation = 12;  // above 10: type 3
  uint8_t revision = 1;
  uint8_t sensorIndex = 0;
  uint8_t modelId = 0;
  uint8_t subVendorId = 0;
  uint8_t subProductId = 0;
  uint8_t gamingWord = 0;
  bool receiver = false;
  uint8_t byte21 = 0;
  uint8_t battery = 0;  // byte 24: bits 0-6 a count, bit 7 the 32 mV step
};
class GamingArmFirmware : public FamilyFirmware {
 public:
  explicit GamingArmFirmware(GamingArmParams params) : params_(params) {}
  std::optional<std::vector<uint8_t>> IndexedString(uint32_t index) override;
 protected:
  bool HasFeatureReport(uint8_t id) const override { return id == 1; }
 private:
  GamingArmParams params_;
};
}  // namespace kt::sim
