// PAR 2403 receivers (families 14-16): 65-byte feature report 0 with a check byte in byte 64. Every
// change is framed by Begin and End.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "kt.h"

namespace kt::device::par2403 {

using Report = std::array<uint8_t, 65>;

// --- Codec ---
Report Begin();
Report End();
Report Pairing(uint8_t timeout);
Report RemoveTransmitter(uint8_t txIndex);
Report RfTest(uint8_t mode, uint8_t channel);
Report MemoryRead(uint16_t address);
Report Information(uint8_t index);

inline constexpr int kFrameLimitMs = 20;
inline constexpr int kInformationLimitMs = 1000;
inline constexpr unsigned int kReadChunk = 63;
inline constexpr unsigned int kInformationLength = 32;

// --- I/O ---
// Sends `command` between Begin and End (20 ms limits). Answers the command's transfer result.
int FramedTransfer(KT_HANDLE handle, Report command, uint8_t* reply, int flags);
// The 32 information bytes of transmitter slot `index` (0: the receiver).
int ReadInformation(KT_HANDLE handle, uint8_t index, uint8_t (&out)[kInformationLength]);

int StartPairing(KT_HANDLE handle, uint8_t timeout, int flag);
int RemoveTx(unsigned int uid);
int SetRfTestMode(KT_HANDLE handle, int mode, uint8_t channel);
int ReadMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void* workBuffer1,
               void* workBuffer2);

}  // namespace kt::device::par2403
