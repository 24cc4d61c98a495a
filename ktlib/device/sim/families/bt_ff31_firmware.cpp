/*
 * Simulates a Bluetooth mouse on vendor page 0xFF31 from JSON parameters. An all-zero output
 * report 7 queues a 20-byte input report 7 holding the signature and the parameters. The
 * button-mask report is accepted with no reply. Any other output report goes to io.Unknown, and
 * its answer is returned.
 */
#include "device/sim/families/bt_ff31_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kt::sim {

bool BtFf31Firmware::SetOutputReport(SimIo& io, std::span<const uint8_t> r) {
  if (r[0] == 7 && std::all_of(r.begin() + 1, r.end(), [](uint8_t b) { return b == 0; })) {
    // Bytes 6 and 8 to 11 stay zero. The battery fills bytes 12 and 13 and the six address bytes
    // fill 14 to 19.
    std::vector<uint8_t> reply(20, 0);
    reply[0] = 7;
    reply[1] = 0x12;
    reply[2] = 0x42;
    reply[3] = 0x54;
    reply[4] = params_.revision;
    reply[5] = params_.modelId;
    reply[7] = params_.sensorIndex;
    reply[12] = params_.battery[0];
    reply[13] = params_.battery[1];
    std::copy(params_.address.begin(), params_.address.end(), reply.begin() + 14);
    SetInputReport(std::move(reply));
    return true;
  }
  // The button mask: its low byte after the signature, then zeros.
  const uint8_t mask[] = {7, 0x01, 0x0C, 0x12, 0x03, 0x05};
  // The size check makes sure byte 6, the mask's low byte, exists. Its value is not checked, so
  // any mask is accepted.
  if (r.size() > 7 && std::equal(std::begin(mask), std::end(mask), r.begin()) &&
      std::all_of(r.begin() + 7, r.end(), [](uint8_t b) { return b == 0; }))
    return true;
  return io.Unknown("set output report", r);
}

std::unique_ptr<SimFirmware> MakeBtFf31Firmware(const nlohmann::json& f) {
  BtFf31Params p;
  p.revision = param::Byte(f, "revision", p.revision);
  p.modelId = param::Byte(f, "model_id", p.modelId);
  p.sensorIndex = param::Byte(f, "sensor_index", p.sensorIndex);
  p.battery = param::Bytes(f, "battery", 2, p.battery);
  p.address = param::Bytes(f, "address", 6, p.address);
  auto model = std::make_unique<BtFf31Firmware>(p);
  param::Busy(f, *model);
  return model;
}

}  // namespace kt::sim
