// Type 7: Mosart receivers. Feature report 1 (9 bytes): after a set of report 1 the device answers
// with its kind ("QX4" for the Win8 kind); the other kind keeps "23" and its revision in string 148.
#pragma once
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct MosartParams {
  bool qx4 = false;
  uint8_t revision = 1;
  bool string148 = true;  // the other kind: whether indexed string 148 can be read
  std::vector<uint8_t> string148Prefix{0x32, 0x33, 0x00};
};
class MosartFirmware : public FamilyFirmware {
 public:
  explicit MosartFirmware(MosartParams params) : params_(std::move(params)) {}
  std::optional<std::vector<uint8_t>> IndexedString(uint32_t index) override;
 protected:
  bool HasFeatureReport(uint8_t id) const override { return id == 1; }
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;
 private:
  MosartParams params_;
};
}  // namespace kt::sim
