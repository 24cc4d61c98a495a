// Muchip and Nordic receivers (families 8 and 9): report 1 written at the interface's output length,
// replies read at its input length. Mosart receivers (family 7) pair through one feature report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kt.h"

namespace kt::device::muchip {

// --- Codec ---
// A command at the interface's output length (at least 2 bytes).
std::vector<uint8_t> Identify(std::size_t outputLength);
std::vector<uint8_t> Version(std::size_t outputLength);
std::vector<uint8_t> Revision(std::size_t outputLength);
std::array<uint8_t, 8> Pairing();

bool IsIdentifyReply(std::span<const uint8_t> reply);
// The version reply of the Muchip variant carries 0x22 0x33 0x44 in bytes 5-7.
bool IsMuchipVersion(std::span<const uint8_t> reply);
struct VersionReply {
  uint8_t build;
  uint32_t version;  // Muchip: byte 3 x 256 + byte 4
};
std::optional<VersionReply> ParseMuchipVersion(std::span<const uint8_t> reply);

// --- I/O ---
int RefreshInfo(unsigned int uid);
int StartPairing(KT_HANDLE handle, uint8_t timeout, int flag);

}  // namespace kt::device::muchip

namespace kt::device::mosart {

inline constexpr uint32_t kPairingStringIndex = 148;
std::array<uint8_t, 9> Pairing();
int StartPairing(KT_HANDLE handle, uint8_t timeout, int flag);

}  // namespace kt::device::mosart
