// Gaming memory map, commands and the memory image.
#include "device/gaming/gaming_memory.h"

#include <algorithm>
#include <cmath>

namespace kt::gaming {

namespace {

// Type 5's button table is written at 48 + 96p + k. It is read there too: from 80 the table of
// profile 4 (80 + 384 + 63 = 527) would run into the macro directory at 512, while 48 keeps every
// profile below it and above the DPI block.
constexpr GamingLayout kLayouts[] = {
    {3, 3, 14, 15, 32, 64, 160, 832, 1360, 32},
    {4, 3, 14, 15, 24, 64, 128, 672, 1200, 32},
    {5, 4, 15, -1, 16, 48, 96, 512, 1024, 100},
};

// Splits an address little-endian for the command bytes: 0x0412 gives Lo 0x12 and Hi 0x04. Bits
// above 15 are dropped here, so only the G4 commands carry a third address byte.
uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

}  // namespace

// Linear search of the three layouts. Any other type, including 0 or a negative one, yields null,
// which callers must check before dereferencing.
const GamingLayout* LayoutOf(int type) {
  for (const GamingLayout& l : kLayouts)
    if (l.type == type) return &l;
  return nullptr;
}

// Worked check for type 3 (32 buttons, base 64, stride 160): profile 4, button 31, field 3 gives
// 64 + 640 + 31 + 96 = 831, the byte just below the macro directory at 832. Type 4 ends the same
// way, at 671 below 672.
uint32_t ButtonAddress(const GamingLayout& layout, int profile, int button, int field) {
  return uint32_t{layout.buttonBase} + uint32_t{layout.profileStride} * static_cast<uint32_t>(profile) +
         static_cast<uint32_t>(button) + uint32_t{layout.buttons} * static_cast<uint32_t>(field);
}

// Type 3 uses one command byte with the address right after it. Every other type gets a 0x01
// prefix and two zero bytes first, so the address moves from bytes 2-3 to bytes 4-5.
ArmCommand ArmReadRequest(int type, uint32_t address) {
  ArmCommand c{};
  if (type == 3) {
    c[1] = 0x02;
    c[2] = Lo(address);
    c[3] = Hi(address);
  } else {
    c[1] = 0x01;
    c[2] = 0x00;
    c[3] = 0x00;
    c[4] = Lo(address);
    c[5] = Hi(address);
  }
  return c;
}

ArmCommand ArmWriteBlock(int type, uint32_t address, std::span<const uint8_t> data) {
  ArmCommand c{};
  // Clamping to kWriteBlock keeps the payload inside the 64-byte report, since at most 32 bytes
  // from byte 5 or 6 end by byte 37. Longer data is cut, so callers split their blocks themselves.
  const std::size_t n = std::min(data.size(), kWriteBlock);
  std::size_t at;
  if (type == 3) {
    c[1] = 0x03;
    c[2] = Lo(address);
    c[3] = Hi(address);
    c[4] = static_cast<uint8_t>(n);
    at = 5;
  } else {
    c[1] = 0x01;
    c[2] = 0x03;
    c[3] = Lo(address);
    c[4] = Hi(address);
    c[5] = static_cast<uint8_t>(n);
    at = 6;
  }
  // n is also the length byte, so the device is told exactly how many bytes follow even when data
  // was cut.
  std::copy_n(data.begin(), n, c.begin() + static_cast<std::ptrdiff_t>(at));
  return c;
}

// Unlike the ARM requests, G4 addresses take three bytes (bits 0-23), followed by the fixed 0x12
// that every G4 command here carries.
G4Command G4ReadRequest(uint32_t address) {
  return G4Command{0, 0x05, 0x00, Lo(address), Hi(address), static_cast<uint8_t>((address >> 16) & 0xFF), 0x00, 0x12,
                   0};
}

// The offset is truncated to one byte. At most 6 bytes fit from byte 3 to the end of the 9-byte
// command, and G4Commit then names the address and length they apply to.
G4Command G4WritePiece(std::size_t offset, std::span<const uint8_t> piece) {
  G4Command c{};
  c[1] = 0x09;
  c[2] = static_cast<uint8_t>(offset);
  std::copy_n(piece.begin(), std::min(piece.size(), kG4WritePiece), c.begin() + 3);
  return c;
}

// The length is truncated to one byte, so a single commit covers at most 255 bytes.
G4Command G4Commit(uint32_t address, std::size_t length) {
  return G4Command{0, 0x05, 0x02, Lo(address), Hi(address), static_cast<uint8_t>((address >> 16) & 0xFF),
                   static_cast<uint8_t>(length), 0x12, 0};
}

ArmCommand ArmDpiNow(int type, uint8_t x, uint8_t y) {
  ArmCommand c{};
  if (type == 3) {
    c[1] = 0x10;
    c[2] = x;
    c[3] = y;
  } else {
    c[1] = 0x01;
    c[2] = 0x07;
    c[3] = 0x01;
    c[4] = x;
    c[5] = y;
  }
  return c;
}

G4Command G4DpiNow(uint8_t x, uint8_t y) { return G4Command{0, 0x04, 0x01, 0x00, x, y, 0x00, 0x12, 0}; }

ArmCommand ArmDpiReload(int type) {
  ArmCommand c{};
  if (type == 3) {
    c[1] = 0x16;
  } else {
    c[1] = 0x01;
    c[2] = 0x04;
    c[3] = 0x02;
  }
  return c;
}

G4Command G4DpiReload() { return G4Command{0, 0x08, 0x02, 0x00, 0x00, 0x00, 0x0C, 0x12, 0}; }

ArmCommand ArmButtonReload(int type) {
  ArmCommand c{};
  if (type == 3) {
    c[1] = 0x14;
  } else {
    c[1] = 0x01;
    c[2] = 0x04;
  }
  return c;
}

G4Command G4ButtonReload() { return G4Command{0, 0x08, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x12, 0}; }

// `at` advances past the family prefix (one byte for type 3, three otherwise), so the five button
// bytes land at bytes 2-6 or 4-8.
ArmCommand ArmButtonNow(int type, uint8_t button, uint8_t kind, uint8_t valueHigh, uint8_t valueLow,
                        uint8_t extra) {
  ArmCommand c{};
  std::size_t at = 1;
  if (type == 3) {
    c[at++] = 0x0B;
  } else {
    c[at++] = 0x01;
    c[at++] = 0x06;
    c[at++] = 0x01;
  }
  c[at++] = button;
  c[at++] = kind;
  c[at++] = valueHigh;
  c[at++] = valueLow;
  c[at] = extra;
  return c;
}

uint8_t ReportIntervalCode(float milliseconds) {
  // Worked numbers: 1 ms gives 32.768 - 30 = 2.768, truncated to 2; 8 ms gives 232; 10 ms gives
  // 297.68, clamped to 255. Anything under about 0.95 ms gives 0.
  const double code = std::trunc(static_cast<double>(milliseconds) * 32.768 - 30.0);
  if (!(code > 0.0)) return 0;  // also NaN
  if (code > 255.0) return 255;
  return static_cast<uint8_t>(code);
}

uint8_t WithBit(uint8_t value, unsigned int bit, bool on) {
  // Masking with 7 keeps the shift inside one byte, so bit 9 acts on bit 1.
  const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
  return on ? static_cast<uint8_t>(value | mask) : static_cast<uint8_t>(value & ~mask);
}

bool ImageCovers(const MemoryImage& m, uint32_t address, std::size_t length, uint32_t threshold) {
  if (!m.image || !m.valid || length == 0) return false;
  // Comparing length with kImageSize - address only after address is known to be below kImageSize
  // avoids overflowing address + length. A range starting below the threshold always goes to the
  // device.
  if (address < threshold || address >= kImageSize || length > kImageSize - address) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (m.valid[address + i] == 0) return false;
  return true;
}

// It has no checks of its own and relies on an ImageCovers call that passed for the same address
// and out.size().
void ImageCopyOut(const MemoryImage& m, uint32_t address, std::span<uint8_t> out) {
  std::copy_n(m.image + address, out.size(), out.begin());
}

void ImageStoreRead(const MemoryImage& m, uint32_t address, std::span<const uint8_t> bytes) {
  if (!m.image || !m.valid) return;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t a = std::size_t{address} + i;
    // Bytes past the end of the 64 KiB image are dropped rather than wrapped.
    if (a >= kImageSize) break;
    m.image[a] = bytes[i];
    // Addresses 0-31 are stored but never marked valid, so ImageCovers keeps answering false for
    // them whatever the threshold.
    m.valid[a] = a > 31 ? 1 : 0;
  }
}

void ImageStoreWrite(const MemoryImage& m, uint32_t address, std::span<const uint8_t> bytes) {
  if (!m.image || !m.valid) return;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t a = std::size_t{address} + i;
    if (a >= kImageSize) break;
    m.image[a] = bytes[i];
    // Clearing validity instead of trusting the written bytes sends the next read of this range
    // back to the device.
    m.valid[a] = 0;
  }
}

uint32_t FindMemoryEndByAliasing(const AliasingIo& io) {
  static constexpr uint32_t kProbes[] = {0xFFFE, 0x7FFE, 0x3FFE, 0x1FFE, 0x0FFE, 0x07FE};
  static constexpr uint8_t kMarker[2] = {0x12, 0x12};
  uint8_t b[2] = {0, 0};
  // The marker is written only when the first read succeeded and neither byte already reads 0x12.
  if (io.read2(0xFFFE, b) && b[0] != 0x12 && b[1] != 0x12) io.write2(0xFFFE, kMarker);
  uint32_t end = 0xFFFE;
  // Probes run from high to low, and each one that still shows a marker byte moves `end` down.
  // Markers seen at 0xFFFE, 0x7FFE and 0x3FFE but not at 0x1FFE give 0x3FFE.
  for (uint32_t address : kProbes) {
    b[0] = b[1] = 0;
    if (!io.read2(address, b)) break;
    if (b[0] != 0x12 && b[1] != 0x12) break;
    end = address;
  }
  return end;
}

}  // namespace kt::gaming
