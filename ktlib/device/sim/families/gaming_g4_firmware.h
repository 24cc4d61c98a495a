// Type 5: the gaming G4 family. Indexed strings 199 ("QRG", revision, sensor) and 198 (model, sub
// ids); 9-byte feature report 0 with a check byte (XOR of bytes 1-7, none when byte 1 is 9). Takes
// its number (00 01 n .. 12) and echoes it in byte 7 of the read-back (00 .. 00 12).
#pragma once
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct GamingG4Params {
  uint8_t revision = 30;
  uint8_t sensorIndex = 0;
  bool string198 = true;
  uint8_t modelId = 0;
  uint8_t subVendorId = 0;
  uint8_t subProductId = 0;
  int echoAfter = 0;   // read-backs that still answer the old number
  bool silent = false; // never echoes the number
};
class GamingG4Firmware : public FamilyFirmware {
 public:
  explicit GamingG4Firmware(GamingG4Params params) : params_(params) {}
  std::optional<std::vector<uint8_t>> IndexedString(uint32_t index) override;
  uint8_t number() const { return number_; }
  int readBacks() const { return read_backs_; }
 protected:
  bool HasFeatureReport(uint8_t id) const override { return id == 0; }
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;
 private:
  GamingG4Params params_;
  uint8_t number_ = 0;
  int read_backs_ = 0;
  int since_number_ = 0;
};
}  // namespace kt::sim
