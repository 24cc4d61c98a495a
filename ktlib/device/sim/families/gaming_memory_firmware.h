// The gaming families' device memory as simulated devices keep it: a memory chip (whose addresses
// wrap at its size, so the library's aliasing search finds its end), DPI stages, the current stage
// and profile, factory button defaults and the reload commands. Built on the identification models
// of types 3/4 (GamingArmFirmware) and 5 (GamingG4Firmware); commands these models do not know are
// passed on to them (and recorded as not understood there).
#pragma once

#include <cstdint>
#include <vector>

#include "device/sim/families/gaming_arm_firmware.h"
#include "device/sim/families/gaming_g4_firmware.h"

namespace kt::sim {

struct GamingMemoryState {
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0);  // the chip; its size is a power of two
  uint8_t currentStage = 0;
  uint8_t currentProfile = 0;
  uint8_t stageX = 0;  // what the status reply reports for the current stage
  uint8_t stageY = 0;
  std::vector<uint8_t> defaults = std::vector<uint8_t>(32 * 4, 0);  // factory bytes of each button
  int failAfter = -1;  // commands answered before the device stops answering (-1: never)
  int commands = 0;
  uint8_t firmwareBuild = 0;
  uint8_t version[3] = {0, 0, 0};

  uint8_t& At(uint32_t address) { return memory[address & (memory.size() - 1)]; }
};

class GamingArmMemoryFirmware final : public GamingArmFirmware {
 public:
  GamingArmMemoryFirmware(GamingArmParams params, GamingMemoryState state)
      : GamingArmFirmware(params), type_(params.generation > 10 ? 3 : 4), state_(std::move(state)) {}
  GamingMemoryState& state() { return state_; }

 protected:
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;

 private:
  int type_;
  GamingMemoryState state_;
};

class GamingG4MemoryFirmware final : public GamingG4Firmware {
 public:
  GamingG4MemoryFirmware(GamingG4Params params, GamingMemoryState state)
      : GamingG4Firmware(params), state_(std::move(state)) {}
  GamingMemoryState& state() { return state_; }

 protected:
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;

 private:
  GamingMemoryState state_;
  std::vector<uint8_t> pending_ = std::vector<uint8_t>(32 + 6, 0);  // pieces waiting for their commit
};

}  // namespace kt::sim
