// Types 8 and 9: Muchip and Nordic receivers on vendor page 0xFF12. Commands arrive as report 1
// written through the interrupt pipe; each reply is queued for the next read: Identify (01 00),
// Version (01 03: build, version, and 22 33 44 from byte 5 on a Muchip), Revision (01 01).
#pragma once
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct MuchipParams {
  bool muchip = true;
  uint8_t identify = 0x01;  // reply byte 1 to Identify: 0x01 or 0x31
  uint8_t build = 0;
  std::vector<uint8_t> version{1, 0, 0};  // Nordic: three bytes; Muchip: the first two count
  uint8_t revision = 0;
  int silentReads = 0;  // replies withheld at first, as a busy receiver drops commands
};
class MuchipFirmware : public FamilyFirmware {
 public:
  explicit MuchipFirmware(MuchipParams params) : params_(std::move(params)) {}
  bool Write(SimIo& io, std::span<const uint8_t> report) override;
 protected:
  bool HasFeatureReport(uint8_t) const override { return false; }
 private:
  MuchipParams params_;
  int silent_left_ = -1;
};
}  // namespace kt::sim
