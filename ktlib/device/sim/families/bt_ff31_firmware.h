// Type 6: Bluetooth mice on vendor page 0xFF31. Output report 7 (all zero) makes input report 7 the
// identification ("\x12BT", revision, model, sensor, battery, address).
#pragma once
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct BtFf31Params {
  uint8_t revision = 1;
  uint8_t modelId = 0;
  uint8_t sensorIndex = 0;
  std::vector<uint8_t> battery{0, 0};  // bytes 12 and 13
  std::vector<uint8_t> address{0, 0, 0, 0, 0, 0};
};
class BtFf31Firmware : public FamilyFirmware {
 public:
  explicit BtFf31Firmware(BtFf31Params params) : params_(std::move(params)) {}
  bool SetOutputReport(SimIo& io, std::span<const uint8_t> report) override;
 protected:
  bool HasFeatureReport(uint8_t) const override { return false; }
 private:
  BtFf31Params params_;
};
}  // namespace kt::sim
