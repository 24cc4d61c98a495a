/*
 * Simulates PAR 2403 receivers and single devices. IndexedString builds, from the parameters, the
 * 120-byte identification block returned for index 199. Command checks 65-byte feature reports and
 * accepts the Begin, End and button-mask commands. MakePar2403Firmware fills the parameters from
 * JSON, including the six slot entries, and slot 0 always describes the receiver itself.
 */
#include "device/sim/families/par2403_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kt::sim {

std::optional<std::vector<uint8_t>> Par2403Firmware::IndexedString(uint32_t index) {
  if (index != 199) return std::nullopt;
  const Par2403Params& p = params_;
  // Byte 0 holds the block's own length of 120, and every byte not written below stays zero.
  std::vector<uint8_t> t(120, 0);
  t[0] = 120;
  t[1] = 0x03;
  t[2] = 'Q';
  t[3] = 'P';
  t[4] = p.modelId;
  t[5] = p.subVendorId;
  t[6] = p.revision;
  t[7] = p.build;
  t[8] = p.kind;
  t[9] = static_cast<uint8_t>(p.checksum & 0xFF);
  t[10] = static_cast<uint8_t>(p.checksum >> 8);
  for (std::size_t i = 0; i < 3; ++i) t[11 + i] = p.firmwareVersion[i];
  t[14] = p.firmwareBuild;
  // Of the kinds the factory sets (0, 1 and 2), only 1, the single device, takes this branch. It
  // writes the address reversed, from address[0] at byte 20 down to address[5] at byte 15. It
  // writes the name, cut to 16 characters, at bytes 101 to 116.
  if ((p.kind & 0x7F) == 1 && p.kind != 0) {
    for (std::size_t i = 0; i < 6; ++i) t[20 - i] = p.address[i];
    for (std::size_t i = 0; i < p.name.size() && i < 16; ++i) t[101 + i] = static_cast<uint8_t>(p.name[i]);
    return t;
  }
  for (std::size_t i = 0; i < 3; ++i) t[15 + i] = p.txFirmwareVersion[i];
  // Slot n sets bit n of byte 18 when paired and bit n of byte 19 when connected, and fills four
  // bytes at 20 + 9n. For example, slot 5 fills bytes 65 to 68. With slot 0 and a disconnected
  // slot 2, byte 18 is 0x05 and byte 19 is 0x01.
  for (std::size_t n = 0; n < 6; ++n) {
    const Par2403Slot& s = p.slots[n];
    if (s.paired) t[18] = static_cast<uint8_t>(t[18] | (1u << n));
    if (s.connected) t[19] = static_cast<uint8_t>(t[19] | (1u << n));
    const std::size_t at = 20 + 9 * n;
    t[at] = s.info;
    t[at + 1] = s.build;
    t[at + 2] = s.modelId;
    t[at + 3] = s.battery;
  }
  return t;
}

std::optional<std::vector<uint8_t>> Par2403Firmware::Command(SimIo& io, std::span<const uint8_t> r) {
  uint8_t check = 0;
  // The check byte is the XOR of bytes 1 to 63. The Begin frame 00 0C 12 03 05 12 12 followed by
  // zeros gives 0x18. The End frame, with byte 7 zero, gives 0x0A.
  for (std::size_t i = 1; i < 64 && i < r.size(); ++i) check ^= r[i];
  if (r.size() != 65 || r[64] != check) {
    io.Unknown("command with a wrong check byte", r);
    return std::nullopt;
  }
  const auto zeroFrom = [&](std::size_t first) {
    return std::all_of(r.begin() + static_cast<std::ptrdiff_t>(first), r.begin() + 64, [](uint8_t b) { return b == 0; });
  };
  const uint8_t frame[] = {0x00, 0x0C, 0x12, 0x03, 0x05, 0x12};
  if (std::equal(std::begin(frame), std::end(frame), r.begin() + 1)) {
    // Begin is tested first, because End's test fails on Begin's nonzero byte 7. Both answer with
    // an empty vector, unlike the nullopt of refused commands.
    if (r[7] == 0x12 && zeroFrom(8)) return std::vector<uint8_t>{};  // Begin
    if (zeroFrom(7)) return std::vector<uint8_t>{};                  // End
  }
  // Button mask: (addressed, model) of a transmitter or (0, 0), mask low, mask high, flag.
  if (r[1] == 0x02 && r[2] <= 1 && (r[2] == 1 || r[3] == 0) && r[6] <= 1 && zeroFrom(7)) return std::vector<uint8_t>{};
  // This is reached when no command matched. The button mask needs byte 1 = 0x02 and byte 2 = 0 or
  // 1, with byte 3 zero when byte 2 is 0. It also needs byte 6 = 0 or 1 and zeros from byte 7 on.
  // Bytes 4 and 5, the mask, may hold any value.
  io.Unknown("set feature", r);
  return std::nullopt;
}

std::unique_ptr<SimFirmware> MakePar2403Firmware(const nlohmann::json& f) {
  Par2403Params p;
  const std::string kind = param::Text(f, "kind", "receiver");
  if (kind == "receiver") {
    p.kind = 0;
  } else if (kind == "receiver_b") {
    p.kind = 2;
  } else if (kind == "single") {
    p.kind = 1;
  } else {
    throw std::runtime_error("par2403: \"kind\" must be \"receiver\", \"receiver_b\" or \"single\"");
  }
  // model_id must be read before slot 0 is filled, because own_model_id defaults to it.
  p.modelId = param::Byte(f, "model_id", p.modelId);
  p.subVendorId = param::Byte(f, "sub_vendor_id", p.subVendorId);
  p.revision = param::Byte(f, "revision", p.revision);
  p.build = param::Byte(f, "build", p.build);
  p.checksum = param::Word(f, "checksum", p.checksum);
  p.firmwareVersion = param::Bytes(f, "firmware_version", 3, p.firmwareVersion);
  p.firmwareBuild = param::Byte(f, "firmware_build", p.firmwareBuild);
  p.txFirmwareVersion = param::Bytes(f, "tx_firmware_version", 3, p.txFirmwareVersion);
  p.address = param::Bytes(f, "address", 6, p.address);
  p.name = param::Text(f, "name", p.name);
  // The receiver's own entry, then the transmitters by slot.
  p.slots[0] = {true, true, param::Byte(f, "own_model_id", p.modelId), param::Byte(f, "own_info", 0),
                param::Byte(f, "own_build", 0), param::Byte(f, "own_battery", 0)};
  if (const auto it = f.find("transmitters"); it != f.end()) {
    if (!it->is_array()) throw std::runtime_error("par2403: \"transmitters\" must be an array");
    for (const nlohmann::json& tx : *it) {
      const uint8_t slot = param::Byte(tx, "slot", 0);
      // Slot 0 is the receiver's own entry, so transmitters take slots 1 to 5. A later entry for
      // the same slot replaces an earlier one, and slots that are never listed stay unpaired.
      if (slot < 1 || slot > 5) throw std::runtime_error("par2403: a transmitter's \"slot\" must be 1 to 5");
      p.slots[slot] = {true, param::Flag(tx, "connected", true), param::Byte(tx, "model_id", 0),
                       param::Byte(tx, "info", 0), param::Byte(tx, "build", 0), param::Byte(tx, "battery", 0)};
    }
  }
  auto model = std::make_unique<Par2403Firmware>(p);
  param::Busy(f, *model);
  return model;
}

}  // namespace kt::sim
