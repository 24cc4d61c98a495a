// DAR 2801 devices (families 2 and 11-13): 21-byte feature report 5, replies read as report 5;
// types 12 and 13 also give access to their memory, cached in the record's work buffers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kt.h"

namespace kt::device::dar2801 {

using Report = std::array<uint8_t, 21>;

// --- Codec ---
Report Identify();
Report HostSlotQuery();
Report TextQuery();
Report ModelNameQuery();
Report LedFlash(uint8_t a, uint8_t b);
Report DeviceState(uint8_t state);
Report HostSlot(uint8_t index);
Report TempDpi(uint8_t a, uint8_t b);
// Bytes 1-4 = the code, lowest byte first.
Report Code(uint32_t code);
Report MemoryRead(uint16_t address);
// One piece of a block write: at most 16 bytes at `offset` inside the block.
Report MemoryWritePiece(uint8_t offset, std::span<const uint8_t> data);
Report MemoryCommit(uint16_t address, uint16_t length);

bool IsIdentifyReply(std::span<const uint8_t> reply);
// A host-slot reply that is really the identification reply: the device has no host slots.
bool HostSlotUnsupported(std::span<const uint8_t> reply);

struct BatteryInfo {
  float voltage;  // byte 8 x 20 mV
  uint8_t percent;
  uint8_t pcInfo;
};
std::optional<BatteryInfo> ParseBattery(std::span<const uint8_t> identifyReply);

inline constexpr int kQueryDelayMs = 10;
inline constexpr int kSetDelayMs = 20;
inline constexpr int kMemoryDelayMs = 20;
inline constexpr unsigned int kReadChunk = 18;
inline constexpr unsigned int kWriteBlock = 128;
inline constexpr unsigned int kWritePiece = 16;

// --- I/O (record operations) ---
int RefreshInfo(unsigned int uid);
int SetDeviceState(unsigned int uid, unsigned int state);
int SetPCIndex(unsigned int uid, unsigned int index);
int LedFlashOn(unsigned int uid, unsigned int a, unsigned int b);
int SetTempDpi(unsigned int uid, uint8_t a, uint8_t b);
int ReadMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void* workBuffer1,
               void* workBuffer2);
int WriteMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void* workBuffer1,
                void* workBuffer2);

}  // namespace kt::device::dar2801
