// Type 10: feature report 0 of 33 bytes carries the identification ("..KT", revision, model, name).
#pragma once
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct Feature33Params {
  uint8_t revision = 1;
  uint8_t modelId = 0;
  uint8_t subVendorId = 0;
  std::string name = "KT Mouse";
};
class Feature33Firmware : public FamilyFirmware {
 public:
  explicit Feature33Firmware(Feature33Params params);
 protected:
  bool HasFeatureReport(uint8_t id) const override { return id == 0; }
  // The button mask (its low byte twice, the second XOR 0x01); the identification stays readable.
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;
};
}  // namespace kt::sim
