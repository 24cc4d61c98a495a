/*
 * Simulates the firmware of an AIT receiver from JSON parameters: MakeAitFirmware reads and checks
 * them, then the firmware answers indexed-string requests and 9-byte command reports. Command
 * rejects any report whose byte 8 is not the XOR of bytes 1 to 7. It answers Identify and Status
 * with a fixed signature followed by parameter bytes. The unlock and three known settings get an
 * empty reply, and anything else is reported as unknown with no reply.
 */
#include "device/sim/families/ait_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kt::sim {

std::optional<std::vector<uint8_t>> AitFirmware::IndexedString(uint32_t index) {
  // Only index 199 is answered, and only when a pairing kind is configured. The first byte of the
  // UTF-16 text is then set to 1 for plug-in pairing and 0 for plain.
  if (index != 199 || params_.pairingString == AitParams::PairingString::kNone) return std::nullopt;
  std::vector<uint8_t> text = Utf16String("AIT");
  text[0] = params_.pairingString == AitParams::PairingString::kPlugIn ? 0x01 : 0x00;
  return text;
}

std::optional<std::vector<uint8_t>> AitFirmware::Command(SimIo& io, std::span<const uint8_t> r) {
  uint8_t check = 0;
  // For example, Identify's bytes 1 to 7 are all zero, so its byte 8 must be 0.
  for (std::size_t i = 1; i <= 7; ++i) check ^= r[i];
  if (r[8] != check) {
    io.Unknown("command with a wrong check byte", r);
    return std::nullopt;
  }
  const auto is = [&](std::initializer_list<uint8_t> bytes1to7) {
    return std::equal(bytes1to7.begin(), bytes1to7.end(), r.begin() + 1);
  };
  if (is({0, 0, 0, 0, 0, 0, 0})) {  // Identify
    const auto& v = params_.firmwareVersion;
    return std::vector<uint8_t>{0, 0x51, 0x5A, params_.revision, params_.info, params_.build, v[0], v[1], v[2]};
  }
  if (is({0, 0, 0, 1, 0, 0, 0}))  // Status
    return std::vector<uint8_t>{0, 0x49, 0x52, static_cast<uint8_t>(params_.batteryLevel & 3), params_.modelId, 0, 0, 0, 0};
  if (is({0, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12}))  // Unlock: no answer of its own
    return std::vector<uint8_t>{};
  // Settings that need no answer: button mask (mask, c, flag), device state and temporary DPI,
  // each of the last two with its own check in byte 5.
  const bool rest_zero = std::all_of(r.begin() + 5, r.begin() + 8, [](uint8_t b) { return b == 0; });
  // Button mask: command 0x02 with byte 4 at most 1 and bytes 5 to 7 zero.
  if (r[1] == 0x02 && r[4] <= 1 && rest_zero) return std::vector<uint8_t>{};
  const bool tail_zero = r[6] == 0 && r[7] == 0;
  // Device state: byte 2 is in 0xE0 to 0xEF and byte 5 is byte 3 XOR byte 2. For example, bytes 2
  // and 3 of E1 and 04 need byte 5 to be E5.
  if (r[1] == 0x06 && (r[2] & 0xF0) == 0xE0 && r[4] == 0 && r[5] == (r[3] ^ r[2]) && tail_zero)
    return std::vector<uint8_t>{};
  // Temporary DPI: byte 5 must equal byte 3 XOR byte 4 XOR 0xD0.
  if (r[1] == 0x06 && r[2] == 0xD0 && r[5] == (r[3] ^ r[4] ^ 0xD0) && tail_zero) return std::vector<uint8_t>{};
  io.Unknown("set feature", r);
  return std::nullopt;
}

std::unique_ptr<SimFirmware> MakeAitFirmware(const nlohmann::json& f) {
  AitParams p;
  p.revision = param::Byte(f, "revision", p.revision);
  p.info = param::Byte(f, "info", p.info);
  p.build = param::Byte(f, "build", p.build);
  p.firmwareVersion = param::Bytes(f, "firmware_version", 3, p.firmwareVersion);
  p.batteryLevel = param::Byte(f, "battery_level", p.batteryLevel);
  p.modelId = param::Byte(f, "model_id", p.modelId);
  // An absent key means "none", and any name outside the three accepted ones throws.
  const std::string pairing = param::Text(f, "pairing_string", "none");
  if (pairing == "plug_in") {
    p.pairingString = AitParams::PairingString::kPlugIn;
  } else if (pairing == "plain") {
    p.pairingString = AitParams::PairingString::kPlain;
  } else if (pairing != "none") {
    throw std::runtime_error("ait: \"pairing_string\" must be \"none\", \"plain\" or \"plug_in\"");
  }
  auto model = std::make_unique<AitFirmware>(p);
  param::Busy(f, *model);
  return model;
}

}  // namespace kt::sim
