// Type 1: AIT receivers. 9-byte feature report 0 with a check byte (XOR of bytes 1-7 in byte 8);
// answers Identify ("QZ") and Status ("IR"), takes the unlock preamble; indexed string 199 tells the
// plug-in-pairing kind.
#pragma once
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct AitParams {
  uint8_t revision = 30;
  uint8_t info = 0;
  uint8_t build = 1;
  std::vector<uint8_t> firmwareVersion{1, 0, 0};
  uint8_t batteryLevel = 0;  // level code 0-3
  uint8_t modelId = 0;
  enum class PairingString { kNone, kPlain, kPlugIn } pairingString = PairingString::kNone;
};
class AitFirmware : public FamilyFirmware {
 public:
  explicit AitFirmware(AitParams params) : params_(std::move(params)) {}
  std::optional<std::vector<uint8_t>> IndexedString(uint32_t index) override;
 protected:
  bool HasFeatureReport(uint8_t id) const override { return id == 0; }
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;
 private:
  AitParams params_;
};
}  // namespace kt::sim
