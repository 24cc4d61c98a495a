// Types 14, 15, 16: PAR 2403 receivers and single devices. Indexed string 199 ("QP") carries the
// identification, versions, and for a receiver the paired and connected bits and nine bytes per
// transmitter slot; a single device carries its address and a 16-character name. Commands use the
// 65-byte feature report 0 (extended by the transport and programming work).
#pragma once
#include <array>
#include "device/sim/families/family_firmware.h"
namespace kt::sim {
struct Par2403Slot {
  bool paired = false;
  bool connected = false;
  uint8_t modelId = 0;
  uint8_t info = 0;    // entry byte 5
  uint8_t build = 0;   // entry byte 6
  uint8_t battery = 0; // entry byte 3
};
struct Par2403Params {
  uint8_t kind = 0;  // byte 8: 0 receiver (14), 2 receiver (15), 1 single device (16)
  uint8_t modelId = 0;
  uint8_t subVendorId = 0;
  uint8_t revision = 1;
  uint8_t build = 0;
  uint16_t checksum = 0;
  std::vector<uint8_t> firmwareVersion{1, 0, 0};
  uint8_t firmwareBuild = 0;
  std::vector<uint8_t> txFirmwareVersion{1, 0, 0};
  std::array<Par2403Slot, 6> slots{};  // slot 0: the receiver itself
  std::vector<uint8_t> address{0, 0, 0, 0, 0, 0};
  std::string name;
};
class Par2403Firmware : public FamilyFirmware {
 public:
  explicit Par2403Firmware(Par2403Params params) : params_(std::move(params)) {}
  std::optional<std::vector<uint8_t>> IndexedString(uint32_t index) override;
 protected:
  bool HasFeatureReport(uint8_t id) const override { return id == 0; }
  // Begin, End and the receiver's button mask, each with the check byte in byte 64.
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;
  Par2403Params params_;
};
}  // namespace kt::sim
