// Types 2, 11, 12, 13: DAR 2801 devices. 21-byte feature report 5: Identify ("QB" with sub vendor,
// revision, model, sensor, type bits, battery, address, host slot, checksum, build), and, when the
// device has host slots, the host-slot, text and model-name queries (otherwise those are answered
// with the identification reply, as older firmware does).
#pragma once
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct Dar2801Params {
  uint8_t subVendorId = 1;
  uint8_t revision = 60;
  uint8_t modelId = 1;
  uint8_t sensorIndex = 0;
  uint8_t typeBits = 0;        // byte 7: 0x80 type 11, 0x40 type 12, 0xC0 type 13, else type 2
  uint8_t battery20mV = 150;   // byte 8
  uint8_t batteryPercent = 80; // byte 10
  std::vector<uint8_t> address{0, 0, 0, 0, 0, 0};  // as the record keeps it (reply bytes 16..11)
  uint8_t hostInfo = 0;        // byte 17
  uint16_t checksum = 0;
  uint8_t build = 0;
  bool hostSlots = false;
  uint8_t pcIndex = 0;
  std::string text;            // the text query's answer (18 characters at most)
  std::string modelName;       // the model-name query's answer
};
class Dar2801Firmware : public FamilyFirmware {
 public:
  explicit Dar2801Firmware(Dar2801Params params) : params_(std::move(params)) {}
 protected:
  bool HasFeatureReport(uint8_t id) const override { return id == 5; }
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;
  std::vector<uint8_t> Identification() const;
  Dar2801Params params_;
};
}  // namespace kt::sim
