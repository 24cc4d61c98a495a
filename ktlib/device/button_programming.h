// Device-side button programming: the button-mask command of each family that can divert buttons to
// its vendor channel, and the relay that carries a command through a PAR 2403 receiver to one of its
// transmitters. Codec functions build the exact report bytes (pure); the operations have the
// signatures of the record's operation slots, so probes store them directly.
//
// Families 7, 8, 9, 250 and 254 divert nothing and have no mask operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/hid_backend.h"
#include "kt.h"

namespace kt::device::programming {

// --- Codec ----------------------------------------------------------------------------------------

using AitReport = std::array<uint8_t, 9>;
using Dar2801Report = std::array<uint8_t, 21>;
using Par2403Report = std::array<uint8_t, 65>;
using GamingReport = std::array<uint8_t, 64>;
using Ff31Report = std::array<uint8_t, 35>;
using Feature33Report = std::array<uint8_t, 33>;

AitReport AitUnlock();
// Family 1: bits 0-7 of the mask, `c` as given, the flag as 0/1.
AitReport AitMask(unsigned int mask, int b, unsigned int c);
// Families 2, 11-13: all 16 bits.
Dar2801Report Dar2801Mask(unsigned int mask, int b);
// Family 6, an output report.
Ff31Report Ff31Mask(unsigned int mask);
// Family 10, a feature report with its own check byte.
Feature33Report Feature33Mask(unsigned int mask);
// Families 14-16, the receiver itself; `model` -1 addresses no transmitter.
Par2403Report Par2403Mask(unsigned int mask, int b, int model);
Par2403Report Par2403Begin();
Par2403Report Par2403End();
Par2403Report Par2403Information(uint8_t index);
// What a transmitter logic record relays for its mask.
std::array<uint8_t, 4> TransmitterMaskData(unsigned int mask, int b, unsigned int c);
// The relay command carrying `data` (at most kMaxRelayData bytes) to transmitter `txIndex`.
inline constexpr std::size_t kMaxRelayData = 30;
Par2403Report Par2403Relay(uint8_t txIndex, std::span<const uint8_t> data);
// Families 3 and 4: one command per set bit k (0-15), lowest first.
std::vector<GamingReport> GamingArmMasks(unsigned int mask);
std::vector<GamingReport> GamingArmOldMasks(unsigned int mask);

// --- The transmitter relay -------------------------------------------------------------------------

// Writes `data` to transmitter `txIndex` through its receiver, then asks the transmitter's
// information until its first bytes echo the data (20 ms). 1 when they did, 0 otherwise.
int RelayToTransmitter(HidDevice& receiver, uint8_t txIndex, std::span<const uint8_t> data);

// --- Operation slots ----------------------------------------------------------------------------
// Masks: 1 when the record was found and its device opened (the device's answer is not checked),
// 256 when the record is missing or cannot be opened. Families 3 and 4 answer 0.

int AitSetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
int Dar2801SetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
int Ff31SetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
int Feature33SetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
int Par2403SetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
// Stored in opTxSetButtonMask of a receiver, so its transmitters' logic records get it in slot 12.
int Par2403TxSetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
int GamingArmSetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
int GamingArmOldSetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);

// Delays of the mask commands, in ms.
inline constexpr uint32_t kAitDelayMs = 8;
inline constexpr uint32_t kDar2801MaskDelayMs = 20;
inline constexpr uint32_t kGamingArmOldDelayMs = 10;
inline constexpr uint32_t kPar2403FrameLimitMs = 20;
inline constexpr uint32_t kRelayLimitMs = 8;
inline constexpr uint32_t kRelayConfirmMs = 20;
inline constexpr uint32_t kInformationLimitMs = 1000;

}  // namespace kt::device::programming
