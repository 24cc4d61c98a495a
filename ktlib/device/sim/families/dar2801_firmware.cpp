/*
 * Simulates DAR 2801 firmware from JSON parameters for 21-byte feature report 5. An all-zero query
 * answers the identification. Host queries answer the PC index, the text or the model name when
 * the device has host slots, and the identification when it does not. The three known settings get
 * an empty reply, and anything else goes to io.Unknown with no reply.
 */
#include "device/sim/families/dar2801_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kt::sim {

std::vector<uint8_t> Dar2801Firmware::Identification() const {
  const Dar2801Params& p = params_;
  std::vector<uint8_t> r(21, 0);
  r[1] = 0x51;
  r[2] = 0x42;
  r[3] = p.subVendorId;
  r[4] = p.revision;
  r[5] = p.modelId;
  r[6] = p.sensorIndex;
  r[7] = p.typeBits;
  r[8] = p.battery20mV;
  r[10] = p.batteryPercent;
  // The address is reversed: address[0] lands in byte 16 and address[5] in byte 11.
  for (std::size_t i = 0; i < 6; ++i) r[16 - i] = p.address[i];
  r[17] = p.hostInfo;
  // The checksum is little-endian: 0x1234 gives byte 18 = 0x34 and byte 19 = 0x12.
  r[18] = static_cast<uint8_t>(p.checksum & 0xFF);
  r[19] = static_cast<uint8_t>(p.checksum >> 8);
  r[20] = p.build;
  return r;
}

std::optional<std::vector<uint8_t>> Dar2801Firmware::Command(SimIo& io, std::span<const uint8_t> r) {
  const auto zeroFrom = [&](std::size_t first) { return std::all_of(r.begin() + static_cast<std::ptrdiff_t>(first), r.end(), [](uint8_t b) { return b == 0; }); };
  const bool query = r[1] == 0 && r[2] == 0;
  if (query && zeroFrom(3)) return Identification();
  // Host query: byte 4 is 0x0F (PC index, with byte 5 required to be 0) or 0x10 (text when byte 5
  // is 0, model name when it is 2), and bytes 6 onward are zero.
  if (query && r[3] == 0x10 && (r[4] == 0x0F || r[4] == 0x10) && zeroFrom(6) && (r[4] == 0x10 || r[5] == 0)) {
    if (!params_.hostSlots) return Identification();
    std::vector<uint8_t> reply(21, 0);
    reply[1] = 0x10;
    if (r[4] == 0x0F) {
      reply[2] = params_.pcIndex;
    } else if (r[5] == 0x00) {
      // The text fills bytes 2 to 19 at most, and the model name fills up to 17 bytes from byte 3.
      // Byte 20 stays zero, and each character is cut to its low byte.
      for (std::size_t i = 0; i < params_.text.size() && i < 18; ++i) reply[2 + i] = static_cast<uint8_t>(params_.text[i]);
    } else if (r[5] == 0x02) {
      reply[2] = params_.modelId;
      for (std::size_t i = 0; i < params_.modelName.size() && i < 17; ++i)
        reply[3 + i] = static_cast<uint8_t>(params_.modelName[i]);
    } else {
      io.Unknown("set feature", r);
      return std::nullopt;
    }
    return reply;
  }
  // Settings sent without waiting for an answer: button mask (low, flag, high), device state and
  // temporary DPI (0x01 0x00 a b).
  if (query && r[3] == 0x11 && r[4] == 0x11 && r[6] <= 1 && zeroFrom(8)) return std::vector<uint8_t>{};
  // Device state is 0x11 0x0F with any state in byte 5 and zeros after it. The line above takes
  // the button mask, with its flag in byte 6 at most 1.
  if (query && r[3] == 0x11 && r[4] == 0x0F && zeroFrom(6)) return std::vector<uint8_t>{};
  // Temporary DPI has its two values in bytes 7 and 8, and zeros from byte 9 on.
  if (query && r[3] == 0x11 && r[4] == 0x15 && r[5] == 0x01 && r[6] == 0x00 && zeroFrom(9))
    return std::vector<uint8_t>{};
  io.Unknown("set feature", r);
  return std::nullopt;
}

std::unique_ptr<SimFirmware> MakeDar2801Firmware(const nlohmann::json& f) {
  Dar2801Params p;
  p.subVendorId = param::Byte(f, "sub_vendor_id", p.subVendorId);
  p.revision = param::Byte(f, "revision", p.revision);
  p.modelId = param::Byte(f, "model_id", p.modelId);
  p.sensorIndex = param::Byte(f, "sensor_index", p.sensorIndex);
  p.typeBits = param::Byte(f, "type_bits", p.typeBits);
  p.battery20mV = param::Byte(f, "battery_20mv", p.battery20mV);
  p.batteryPercent = param::Byte(f, "battery_percent", p.batteryPercent);
  p.address = param::Bytes(f, "address", 6, p.address);
  p.hostInfo = param::Byte(f, "host_info", p.hostInfo);
  p.checksum = param::Word(f, "checksum", p.checksum);
  p.build = param::Byte(f, "build", p.build);
  // Decides whether host queries get their own replies or the identification.
  p.hostSlots = param::Flag(f, "host_slots", p.hostSlots);
  p.pcIndex = param::Byte(f, "pc_index", p.pcIndex);
  p.text = param::Text(f, "text", p.text);
  p.modelName = param::Text(f, "model_name", p.modelName);
  auto model = std::make_unique<Dar2801Firmware>(p);
  param::Busy(f, *model);
  return model;
}

}  // namespace kt::sim
