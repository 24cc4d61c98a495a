#include "device/sim/families/dar2801_loader_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>

namespace kt::sim {

bool Dar2801LoaderFirmware::GetFeature(SimIo& io, std::span<uint8_t> report) {
  if (state_.stopped) return false;
  return Dar2801Firmware::GetFeature(io, report);
}

std::optional<std::vector<uint8_t>> Dar2801LoaderFirmware::Command(SimIo& io, std::span<const uint8_t> r) {
  Dar2801LoaderState& s = state_;
  if (s.stopped) return std::nullopt;
  std::vector<uint8_t> reply(21, 0);
  // Loader entry, and the two short codes that follow it.
  if (r[1] == 0x0E && r[2] == 0x04 && r[3] == 0x0A && r[4] == 0x01 && r[5] == 0xC8) {
    s.inLoader = true;
    reply[1] = 0x0E;
    return reply;
  }
  if (r[1] == 0x00 && r[2] == 0x00 && r[3] == 0x12 && r[4] == 0x12) return std::vector<uint8_t>{};
  if (s.inLoader && r[1] == 0x0A && r[2] == 0 && r[3] == 0 && r[4] == 0) return std::vector<uint8_t>{};
  if (s.inLoader && r[1] == 0x0B) {
    const std::size_t j = r[2] | (r[3] << 8);
    if (s.stopAfterPieces >= 0 && s.piecesSeen >= s.stopAfterPieces) {
      s.stopped = true;
      return std::nullopt;
    }
    ++s.piecesSeen;
    if (j % 16 != 0 || j >= 1792) {
      io.Unknown("piece at an offset outside the block", r);
      return std::nullopt;
    }
    const std::size_t piece = j / 16;
    if (static_cast<int>(piece) == s.dropPiece) {
      s.dropPiece = -1;  // lost once
      return std::vector<uint8_t>{};
    }
    std::copy(r.begin() + 4, r.begin() + 20, s.block.begin() + static_cast<std::ptrdiff_t>(j));
    s.pieces[piece] = true;
    const bool complete = std::all_of(s.pieces.begin(), s.pieces.end(), [](bool b) { return b; });
    reply[2] = 0x0B;
    reply[5] = complete ? 0x70 : 0x00;
    if (piece == 111) std::fill(s.pieces.begin(), s.pieces.end(), false);  // the next round starts over
    return reply;
  }
  if (s.inLoader && r[1] == 0x0C) {
    const std::size_t offset = r[2] | (r[3] << 8);
    const std::size_t length = std::min<std::size_t>(r[4] | (r[5] << 8), 1792);
    if (s.commitNeverAnswers || s.commitUnanswered > 0) {
      --s.commitUnanswered;
      return reply;  // byte 2 stays 0: not yet
    }
    // Commits of one block repeat until confirmed; only the first copies.
    if (s.flash.size() < offset + length) s.flash.resize(offset + length, 0);
    std::copy_n(s.block.begin(), length, s.flash.begin() + static_cast<std::ptrdiff_t>(offset));
    ++s.commits;
    reply[2] = 0x0C;
    return reply;
  }
  if (s.inLoader && r[1] == 0x0D) {
    s.finished = true;
    s.finishLength = static_cast<uint16_t>(r[2] | (r[3] << 8));
    s.finishChecksum = static_cast<uint16_t>(r[4] | (r[5] << 8));
    return std::vector<uint8_t>{};
  }
  // Memory (types 12 and 13).
  if (r[1] == 0x63 && r[2] == 0x01) {
    const std::size_t a = r[3] | (r[4] << 8);
    for (std::size_t i = 0; i < 18; ++i) reply[3 + i - 0] = i + 3 < 21 ? s.memory[(a + i) % s.memory.size()] : 0;
    return reply;
  }
  if (r[1] == 0x63 && r[2] == 0x02) {
    const std::size_t off = r[3];
    const std::size_t n = std::min<std::size_t>(r[4], 16);
    for (std::size_t i = 0; i < n && off + i < s.writeBlock.size(); ++i) s.writeBlock[off + i] = r[5 + i];
    return std::vector<uint8_t>{};
  }
  if (r[1] == 0x63 && r[2] == 0x03) {
    const std::size_t a = r[3] | (r[4] << 8);
    const std::size_t n = std::min<std::size_t>(r[5] | (r[6] << 8), 128);
    for (std::size_t i = 0; i < n; ++i) s.memory[(a + i) % s.memory.size()] = s.writeBlock[i];
    return std::vector<uint8_t>{};
  }
  if (r[1] == 0x00 && r[2] == 0x00 && r[3] == 0x11 && r[4] == 0x0F) {
    s.settings.emplace_back(r.begin() + 1, r.begin() + 9);
    return std::vector<uint8_t>{};
  }
  return Dar2801Firmware::Command(io, r);
}

}  // namespace kt::sim
