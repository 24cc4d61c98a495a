// The gaming families' device memory (types 3, 4 and 5): where DPI stages, angle snapping,
// automatic speed, the button tables and the macro store live, the command bytes that read, write
// and reload them, and the memory image the memory routines keep. Pure: no I/O here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kt::gaming {

inline constexpr int kProfiles = 5;
inline constexpr int kDpiStages = 4;  // stages with a memory slot (0-3)
inline constexpr int kMacroSlots = 80;
inline constexpr std::size_t kImageSize = 64 * 1024;  // the image and its validity map, each
inline constexpr std::size_t kArmLength = 64;
inline constexpr std::size_t kG4Length = 9;

struct GamingLayout {
  int type;
  uint16_t dpiBase;        // X of stage s at dpiBase + 2s, Y right after it
  uint16_t angleSnapAddress;
  int autoSpeedAddress;    // bit s for stage s; -1 when the family has none
  uint8_t buttons;         // buttons per profile
  uint16_t buttonBase;     // button k of profile p, field f: base + stride*p + k + buttons*f
  uint16_t profileStride;
  uint16_t macroDirectory; // 80 entries of 4 bytes, then 80 mode bytes
  uint16_t macroArea;      // first byte a macro may occupy
  uint16_t cacheThreshold; // image answers reads only at or above this address
};

// Null for a type without gaming memory.
const GamingLayout* LayoutOf(int type);

// Address of field `field` (0 type, 1 value high, 2 value low, 3 extra) of button `button` of
// profile `profile`. The caller has checked the ranges.
uint32_t ButtonAddress(const GamingLayout& layout, int profile, int button, int field);
inline uint32_t ModeAddress(const GamingLayout& layout, int index) {
  return uint32_t{layout.macroDirectory} + 320 + static_cast<uint32_t>(index);
}
inline uint32_t DirectoryAddress(const GamingLayout& layout, int index) {
  return uint32_t{layout.macroDirectory} + 4 * static_cast<uint32_t>(index);
}

// --- Commands (bytes from byte 1; byte 0 and the check byte are the transport's) ---------------

using ArmCommand = std::array<uint8_t, kArmLength>;
using G4Command = std::array<uint8_t, kG4Length>;

// Bytes a memory read request gives back: reply bytes 2 onwards.
inline constexpr std::size_t kArmReadChunk = 61;
inline constexpr std::size_t kG4ReadChunk = 7;
inline constexpr std::size_t kWriteBlock = 32;
inline constexpr std::size_t kG4WritePiece = 6;

ArmCommand ArmReadRequest(int type, uint32_t address);   // type 3 or 4
ArmCommand ArmWriteBlock(int type, uint32_t address, std::span<const uint8_t> data);  // <= 32 bytes
G4Command G4ReadRequest(uint32_t address);
G4Command G4WritePiece(std::size_t offset, std::span<const uint8_t> piece);  // <= 6 bytes
G4Command G4Commit(uint32_t address, std::size_t length);

// The current stage's DPI, sent as soon as it is saved.
ArmCommand ArmDpiNow(int type, uint8_t x, uint8_t y);
G4Command G4DpiNow(uint8_t x, uint8_t y);
ArmCommand ArmDpiReload(int type);
G4Command G4DpiReload();
// The button-table reload. Each family takes it in its own report format, like the DPI reload:
// type 3 0x14, type 4 0x01 0x04 (the DPI reload is 0x01 0x04 0x02), type 5 0x08 0x00 ... 0x0C 0x12
// (the DPI reload is 0x08 0x02 ... 0x0C 0x12). A G4 command sent as an ARM report (or the other way
// round) would reach the device with the wrong report id and length, so the pairing that crosses the
// families is not used.
ArmCommand ArmButtonReload(int type);
G4Command G4ButtonReload();
// One button of the current profile, told to the device at once (types 3 and 4).
ArmCommand ArmButtonNow(int type, uint8_t button, uint8_t kind, uint8_t valueHigh, uint8_t valueLow,
                        uint8_t extra);

// --- Values ------------------------------------------------------------------------------------

// The report interval code: ms x 32.768 - 30, truncated toward zero, clamped to 0..255.
uint8_t ReportIntervalCode(float milliseconds);
// The angle-snapping byte with bit 0 set or cleared; the automatic-speed byte with bit `stage`.
uint8_t WithBit(uint8_t value, unsigned int bit, bool on);

// --- The memory image ----------------------------------------------------------------------------

// `image` and `valid` are the record's two 64 KiB work buffers (may be null: no caching).
struct MemoryImage {
  uint8_t* image;
  uint8_t* valid;
};
// True when every address of [address, address + length) is valid and at or above `threshold`.
bool ImageCovers(const MemoryImage& m, uint32_t address, std::size_t length, uint32_t threshold);
void ImageCopyOut(const MemoryImage& m, uint32_t address, std::span<uint8_t> out);
// Bytes read from the device: stored, valid from address 32 on.
void ImageStoreRead(const MemoryImage& m, uint32_t address, std::span<const uint8_t> bytes);
// Bytes about to be written: stored and marked not valid, so the next read asks the device.
void ImageStoreWrite(const MemoryImage& m, uint32_t address, std::span<const uint8_t> bytes);

// --- Memory end by address aliasing (types 4 and 5) ------------------------------------------------

struct AliasingIo {
  std::function<bool(uint32_t address, uint8_t out[2])> read2;
  std::function<bool(uint32_t address, const uint8_t bytes[2])> write2;
};
// Writes the marker 0x12 0x12 at 0xFFFE unless one of its bytes is already 0x12, then walks
// 0xFFFE, 0x7FFE ... 0x07FE; the last address where a marker byte was seen is the end (0xFFFE when
// none was seen). A failed read ends the walk there.
uint32_t FindMemoryEndByAliasing(const AliasingIo& io);

}  // namespace kt::gaming
