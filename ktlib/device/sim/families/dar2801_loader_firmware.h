// A DAR 2801 device with its firmware loader and memory: the upgrade protocol (enter the loader,
// 16-byte pieces of 1792-byte blocks, the block check, commit and finish) and the memory commands
// of types 12 and 13 (read 18-byte chunks, 16-byte pieces committed per block), with faults a test
// can switch on.
#pragma once

#include <cstdint>
#include <vector>

#include "device/sim/families/dar2801_firmware.h"

namespace kt::sim {

struct Dar2801LoaderState {
  bool inLoader = false;
  std::vector<uint8_t> flash;           // committed firmware bytes
  std::vector<uint8_t> block = std::vector<uint8_t>(1792, 0);
  std::vector<bool> pieces = std::vector<bool>(112, false);
  int commits = 0;
  bool finished = false;
  uint16_t finishLength = 0;
  uint16_t finishChecksum = 0;
  int dropPiece = -1;          // this piece offset / 16 is lost once, so its block goes again
  int commitUnanswered = 0;    // commit commands that do not confirm before the device does
  bool commitNeverAnswers = false;
  int stopAfterPieces = -1;    // the device stops answering after this many pieces (-1: never)
  int piecesSeen = 0;
  bool stopped = false;
  std::vector<uint8_t> memory = std::vector<uint8_t>(16384, 0);
  std::vector<uint8_t> writeBlock = std::vector<uint8_t>(128, 0);
  std::vector<std::vector<uint8_t>> settings;  // 0x00 0x00 0x11 0x0F commands, bytes 1-8
};

class Dar2801LoaderFirmware final : public Dar2801Firmware {
 public:
  Dar2801LoaderFirmware(Dar2801Params params, Dar2801LoaderState state)
      : Dar2801Firmware(std::move(params)), state_(std::move(state)) {}
  Dar2801LoaderState& state() { return state_; }
  bool GetFeature(SimIo& io, std::span<uint8_t> report) override;

 protected:
  std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report) override;

 private:
  Dar2801LoaderState state_;
};

}  // namespace kt::sim
