// AIT receivers (family 1): 9-byte feature report 0. Every write is preceded by the unlock command.
// Codec: pure builders and parsers of the report bytes. I/O: the record operations, which only move
// those bytes through the transport.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kt.h"

namespace kt::device::ait {

using Report = std::array<uint8_t, 9>;

// --- Codec ---
Report Identify();
Report Status();
Report Unlock();
Report DeviceState(uint8_t counter, uint8_t state);
Report TempDpi(uint8_t a, uint8_t b);
Report RfTest(int mode, uint8_t channel);
Report PairingPrepare();
Report PairingStart(uint8_t timeoutSeconds);
Report MemoryOpen();
Report MemoryClose();
Report MemoryWriteByte(uint8_t address, uint8_t value);
Report MemoryRead(uint8_t address);

struct IdentifyReply {
  uint8_t revision;
  uint8_t infoByte;
  uint8_t build;
  uint32_t firmwareVersion;  // bytes 6, 7, 8, first highest
};
std::optional<IdentifyReply> ParseIdentify(std::span<const uint8_t> reply);

struct StatusReply {
  uint8_t level;  // battery level code 0-3
  uint8_t modelId;
};
std::optional<StatusReply> ParseStatus(std::span<const uint8_t> reply);
// The percentage a level code stands for; nothing for code 1 (the record keeps what it had).
std::optional<uint8_t> BatteryPercent(uint8_t level);

inline constexpr int kUnlockDelayMs = 8;
inline constexpr int kQueryDelayMs = 30;
inline constexpr int kMemoryByteDelayMs = 30;
inline constexpr unsigned int kReadStride = 7;

// --- I/O (record operations) ---
int SetDeviceState(unsigned int uid, unsigned int state);
int SetTempDpi(unsigned int uid, uint8_t a, uint8_t b);
int SetRfTestMode(KT_HANDLE handle, int mode, uint8_t channel);
int StartPairing(KT_HANDLE handle, uint8_t timeout, int flag);
int WriteMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void*, void*);
int ReadMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void*, void*);
int RefreshInfo(unsigned int uid);

// The library-wide state counter (its low four bits tag each device-state command).
uint8_t NextStateCounter();

}  // namespace kt::device::ait
