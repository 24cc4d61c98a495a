// The gaming families' memory routines (the record's memory slots) and what the probes read into the
// gaming block once a device is accepted. The exported KT_Gaming... functions live in
// gaming_exports.cpp and go through these.
#pragma once

#include <cstdint>
#include <span>

#include "kt.h"

namespace kt::gaming {

// Memory slots (opWriteEEPROM / opReadEEPROM) per type. They keep the 64 KiB memory image in the
// record's work buffers. 1 when done, else the failing transfer's result.
int Arm3ReadMemory(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image, void* valid);
int Arm3WriteMemory(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image, void* valid);
int Arm4ReadMemory(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image, void* valid);
int Arm4WriteMemory(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image, void* valid);
int G4ReadMemory(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image, void* valid);
int G4WriteMemory(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image, void* valid);

// Puts the memory slots of the record's type (3, 4 or 5) into `ops`; other types are left alone.
void SetGamingMemoryOps(int type, KT_DEVICE_OPS& ops);

// Probe-time reads after acceptance, before registration: DPI stages, current stage and profile,
// memory end, factory button defaults (and a gaming receiver's firmware version). `record` has its
// type, work buffers and extra buffer; `string199` is the identification string the probe read
// (types 3 and 4; ignored for 5). Answers false when the device stopped answering (what was read
// so far stays).
bool ReadGamingBlock(KT_HANDLE h, KT_ITEM_DEF& record, std::span<const uint8_t> string199);

// Gaming block fields of KT_ITEM_DEF (offsets in the record).
inline constexpr std::size_t kCurrentProfileOffset = 44;
inline constexpr std::size_t kCurrentStageOffset = 52;
inline constexpr std::size_t kStageXOffset = 56;
inline constexpr std::size_t kStageYOffset = 76;
inline constexpr std::size_t kMemoryEndOffset = 96;
uint32_t GamingField(const KT_ITEM_DEF& r, std::size_t offset);
void SetGamingField(KT_ITEM_DEF& r, std::size_t offset, uint32_t value);

}  // namespace kt::gaming
