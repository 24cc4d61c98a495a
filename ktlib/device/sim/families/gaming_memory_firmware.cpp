#include "device/sim/families/gaming_memory_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>

namespace kt::sim {

namespace {

// A device that has stopped answering refuses every request from then on.
bool Stopped(GamingMemoryState& s) {
  if (s.failAfter < 0) return false;
  return s.commands++ >= s.failAfter;
}

}  // namespace

std::optional<std::vector<uint8_t>> GamingArmMemoryFirmware::Command(SimIo& io, std::span<const uint8_t> r) {
  GamingMemoryState& s = state_;
  if (Stopped(s)) return std::nullopt;
  uint8_t check = 0;
  for (std::size_t i = 1; i <= 62; ++i) check ^= r[i];
  if (r[63] != check) {
    io.Unknown("command with a wrong check byte", r);
    return std::nullopt;
  }
  std::vector<uint8_t> reply(64, 0);
  reply[1] = r[1];
  const bool all_zero = std::all_of(r.begin() + 1, r.begin() + 63, [](uint8_t b) { return b == 0; });
  if (all_zero) {  // status
    reply[1] = 0;
    if (type_ == 3) {
      reply[15] = s.stageX;
      reply[16] = s.stageY;
      reply[17] = s.currentStage;
      reply[18] = s.currentProfile;
    } else {
      reply[8] = s.currentStage;
      reply[9] = s.currentProfile;
      reply[21] = s.stageX;
      reply[22] = s.stageY;
    }
    return reply;
  }
  if (r[1] == 0x00 && r[2] == 0x12 && r[3] == 0x12) return std::vector<uint8_t>{};  // wake
  if (type_ == 3) {
    switch (r[1]) {
      case 0x02: {
        const uint32_t a = r[2] | (r[3] << 8);
        for (uint32_t i = 0; i < 61; ++i) reply[2 + i] = s.At(a + i);
        return reply;
      }
      case 0x03: {
        const uint32_t a = r[2] | (r[3] << 8);
        const uint8_t n = std::min<uint8_t>(r[4], 32);
        for (uint32_t i = 0; i < n; ++i) s.At(a + i) = r[5 + i];
        return std::vector<uint8_t>{};
      }
      case 0x10:  // the current stage's DPI
        s.stageX = r[2];
        s.stageY = r[3];
        return std::vector<uint8_t>{};
      case 0x0A: {  // a button of the current profile
        const uint8_t k = r[2] & 31;
        std::copy_n(s.defaults.begin() + 4 * k, 4, reply.begin() + 2);
        return reply;
      }
      case 0x0B:  // a button of the current profile, at once
      case 0x14:  // reload the buttons
      case 0x16:  // reload the DPI settings
        return std::vector<uint8_t>{};
      case 0x19:
        reply[2] = s.firmwareBuild;
        reply[3] = s.version[0];
        reply[4] = s.version[1];
        reply[5] = s.version[2];
        return reply;
      default:
        break;
    }
  } else if (r[1] == 0x01) {
    if (r[2] == 0x00 && r[3] == 0x00) {
      const uint32_t a = r[4] | (r[5] << 8);
      for (uint32_t i = 0; i < 61; ++i) reply[2 + i] = s.At(a + i);
      return reply;
    }
    if (r[2] == 0x00 && r[3] == 0x01 && r[5] == 0x01) {  // factory defaults, 30 per page
      if (r[4] == 30)
        for (int k = 0; k < 24; ++k) reply[static_cast<std::size_t>(14 + k)] = s.defaults[4 * static_cast<std::size_t>(k)];
      return reply;
    }
    if (r[2] == 0x03) {
      const uint32_t a = r[3] | (r[4] << 8);
      const uint8_t n = std::min<uint8_t>(r[5], 32);
      for (uint32_t i = 0; i < n; ++i) s.At(a + i) = r[6 + i];
      return std::vector<uint8_t>{};
    }
    if (r[2] == 0x07 && r[3] == 0x01) {
      s.stageX = r[4];
      s.stageY = r[5];
      return std::vector<uint8_t>{};
    }
    if (r[2] == 0x04 || (r[2] == 0x06 && r[3] == 0x01)) return std::vector<uint8_t>{};
  }
  return GamingArmFirmware::Command(io, r);
}

std::optional<std::vector<uint8_t>> GamingG4MemoryFirmware::Command(SimIo& io, std::span<const uint8_t> r) {
  GamingMemoryState& s = state_;
  if (Stopped(s)) return std::nullopt;
  if (r[1] == 0x09) {  // a piece of a block: byte 8 is data
    const std::size_t at = std::min<std::size_t>(r[2], 32);
    std::copy_n(r.begin() + 3, 6, pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return std::vector<uint8_t>{};
  }
  uint8_t check = 0;
  for (std::size_t i = 1; i <= 7; ++i) check ^= r[i];
  if (r[8] != check) {
    io.Unknown("command with a wrong check byte", r);
    return std::nullopt;
  }
  std::vector<uint8_t> reply(9, 0);
  reply[1] = r[1];
  const uint32_t a = r[3] | (r[4] << 8) | (r[5] << 16);
  if (r[1] == 0x05 && r[2] == 0x00 && r[7] == 0x12) {
    for (uint32_t i = 0; i < 7; ++i) reply[2 + i] = s.At(a + i);
    return reply;
  }
  if (r[1] == 0x05 && r[2] == 0x02 && r[7] == 0x12) {
    const std::size_t n = std::min<std::size_t>(r[6], 32);
    for (std::size_t i = 0; i < n; ++i) s.At(a + static_cast<uint32_t>(i)) = pending_[i];
    reply[2] = 0x02;
    return reply;
  }
  if (r[1] == 0x04 && r[2] == 0x00 && r[7] == 0x12) {
    reply[2] = s.currentStage;
    reply[4] = s.stageX;
    reply[5] = s.stageY;
    reply[7] = s.currentProfile;
    return reply;
  }
  if (r[1] == 0x04 && r[2] == 0x01 && r[7] == 0x12) {
    s.stageX = r[4];
    s.stageY = r[5];
    return std::vector<uint8_t>{};
  }
  if (r[1] == 0x08 && r[6] == 0x0C && r[7] == 0x12) return std::vector<uint8_t>{};  // reloads
  if (r[1] == 0x00 && r[2] == 0x02 && r[3] == 0x04 && r[7] == 0x12) {
    const std::size_t k = r[4] & 15;
    std::copy_n(s.defaults.begin() + static_cast<std::ptrdiff_t>(4 * k), 4, reply.begin() + 2);
    return reply;
  }
  return GamingG4Firmware::Command(io, r);
}

}  // namespace kt::sim
