// Gaming memory map, command bytes, values and the memory image.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "device/gaming/gaming_memory.h"

namespace kt::gaming {
namespace {

// Copies the first n bytes of a fixed-size command into a vector, so each expectation compares
// only the bytes that command defines; n must not exceed N.
template <std::size_t N>
std::vector<uint8_t> Head(const std::array<uint8_t, N>& c, std::size_t n) {
  return std::vector<uint8_t>(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
}
using V = std::vector<uint8_t>;

TEST(GamingLayoutTest, AddressesPerFamily) {
  // The expected addresses read as base + profile offset + button + field offset; for type 4,
  // profile 1, button 2, field 2 that is 64 + 128 + 2 + 48 = 242, and type 3 at profile 4 adds
  // 640.
  struct Case {
    int type, profile, button, field;
    uint32_t address;
  } cases[] = {
      {3, 0, 0, 0, 64},  {3, 0, 0, 1, 96},  {3, 0, 0, 3, 160}, {3, 4, 31, 3, 64 + 640 + 31 + 96},
      {4, 0, 0, 0, 64},  {4, 1, 2, 2, 64 + 128 + 2 + 48}, {4, 4, 23, 3, 64 + 512 + 23 + 72},
      {5, 0, 0, 0, 48},  {5, 2, 5, 1, 48 + 192 + 5 + 16}, {5, 4, 15, 3, 48 + 384 + 15 + 48},
  };
  for (const Case& c : cases) {
    const GamingLayout* l = LayoutOf(c.type);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ButtonAddress(*l, c.profile, c.button, c.field), c.address) << c.type;
    // Every button table stays between the DPI block and the macro directory.
    EXPECT_LT(ButtonAddress(*l, 4, l->buttons - 1, 3), l->macroDirectory);
  }
  // Type 2 has no layout, so a result of LayoutOf must be checked for null before it is
  // dereferenced.
  EXPECT_EQ(LayoutOf(2), nullptr);
  EXPECT_EQ(LayoutOf(3)->macroDirectory, 832);
  EXPECT_EQ(LayoutOf(4)->macroArea, 1200);
  EXPECT_EQ(ModeAddress(*LayoutOf(5), 3), 512u + 320 + 3);
  EXPECT_EQ(LayoutOf(5)->autoSpeedAddress, -1);
  EXPECT_EQ(LayoutOf(5)->angleSnapAddress, 15);
  EXPECT_EQ(LayoutOf(5)->dpiBase, 4);
}

TEST(GamingCommandsTest, BytesAsTheDevicesExpectThem) {
  const uint8_t d[3] = {0xA1, 0xA2, 0xA3};
  // Type 3 reads put opcode 0x02 and then the address low byte first; type 4 puts a 0x01 0x00 0x00
  // prefix before the same address.
  EXPECT_EQ(Head(ArmReadRequest(3, 0x1234), 5), (V{0, 0x02, 0x34, 0x12, 0}));
  EXPECT_EQ(Head(ArmReadRequest(4, 0x1234), 7), (V{0, 0x01, 0x00, 0x00, 0x34, 0x12, 0}));
  // Block writes, unlike reads, give the address high byte first (0x0305 becomes 0x03, 0x05), then
  // the data count and the data; type 4 again adds a leading 0x01.
  EXPECT_EQ(Head(ArmWriteBlock(3, 0x0305, d), 9), (V{0, 0x03, 0x05, 0x03, 3, 0xA1, 0xA2, 0xA3, 0}));
  EXPECT_EQ(Head(ArmWriteBlock(4, 0x0305, d), 10), (V{0, 0x01, 0x03, 0x05, 0x03, 3, 0xA1, 0xA2, 0xA3, 0}));
  // G4 reads carry a 24-bit address low byte first, so 0x012345 becomes 0x45 0x23 0x01, and they
  // end in 0x00 0x12.
  EXPECT_EQ(Head(G4ReadRequest(0x012345), 9), (V{0, 0x05, 0x00, 0x45, 0x23, 0x01, 0x00, 0x12, 0}));
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Head(G4WritePiece(12, six), 9), (V{0, 0x09, 12, 1, 2, 3, 4, 5, 6}));  // byte 8 is data
  EXPECT_EQ(Head(G4Commit(0x0400, 32), 9), (V{0, 0x05, 0x02, 0x00, 0x04, 0x00, 32, 0x12, 0}));
  EXPECT_EQ(Head(ArmDpiNow(3, 7, 8), 5), (V{0, 0x10, 7, 8, 0}));
  EXPECT_EQ(Head(ArmDpiNow(4, 7, 8), 7), (V{0, 0x01, 0x07, 0x01, 7, 8, 0}));
  EXPECT_EQ(Head(G4DpiNow(7, 8), 9), (V{0, 0x04, 0x01, 0x00, 7, 8, 0x00, 0x12, 0}));
  EXPECT_EQ(Head(ArmDpiReload(3), 3), (V{0, 0x16, 0}));
  EXPECT_EQ(Head(ArmDpiReload(4), 5), (V{0, 0x01, 0x04, 0x02, 0}));
  EXPECT_EQ(Head(G4DpiReload(), 9), (V{0, 0x08, 0x02, 0, 0, 0, 0x0C, 0x12, 0}));
  EXPECT_EQ(Head(ArmButtonReload(3), 3), (V{0, 0x14, 0}));
  EXPECT_EQ(Head(ArmButtonReload(4), 4), (V{0, 0x01, 0x04, 0}));
  EXPECT_EQ(Head(G4ButtonReload(), 9), (V{0, 0x08, 0x00, 0, 0, 0, 0x0C, 0x12, 0}));
  EXPECT_EQ(Head(ArmButtonNow(3, 5, 9, 0x21, 0x05, 0), 8), (V{0, 0x0B, 5, 9, 0x21, 0x05, 0, 0}));
  EXPECT_EQ(Head(ArmButtonNow(4, 5, 9, 0x21, 0x05, 7), 10), (V{0, 0x01, 0x06, 0x01, 5, 9, 0x21, 0x05, 7, 0}));
  // A block never carries more than 32 data bytes.
  const std::vector<uint8_t> many(40, 0xEE);
  // With 40 bytes offered, the count byte reads 32, the data fills offsets 5 to 36, and offset 37
  // stays zero.
  const ArmCommand big = ArmWriteBlock(3, 0, many);
  EXPECT_EQ(big[4], 32);
  EXPECT_EQ(big[5 + 31], 0xEE);
  EXPECT_EQ(big[5 + 32], 0);
}

TEST(GamingValuesTest, ReportIntervalCodes) {
  struct Case {
    float ms;
    int code;
  } cases[] = {{1.0f, 2}, {0.5f, 0}, {10.0f, 255}, {0.0f, 0}, {-3.0f, 0}, {8.0f, 232}, {2.0f, 35}, {8.7f, 255}};
  // Zero and negative intervals give 0 and long ones saturate at 255, as 8.7 ms does, while 8 ms
  // still gives 232.
  for (const Case& c : cases) EXPECT_EQ(ReportIntervalCode(c.ms), c.code) << c.ms;
}

TEST(GamingValuesTest, BitsSetAndClearOnlyTheirOwn) {
  EXPECT_EQ(WithBit(0xF0, 0, true), 0xF1);
  EXPECT_EQ(WithBit(0xF1, 0, false), 0xF0);
  EXPECT_EQ(WithBit(0x00, 3, true), 0x08);
  EXPECT_EQ(WithBit(0xFF, 2, false), 0xFB);
}

TEST(MemoryImageTest, ReadsComeFromTheImageOnlyWhenValidAndAboveTheThreshold) {
  std::vector<uint8_t> image(kImageSize), valid(kImageSize);
  MemoryImage m{image.data(), valid.data()};
  const std::vector<uint8_t> bytes(61, 0x5A);
  ImageStoreRead(m, 0, bytes);  // 0..60: valid from 32 on
  // ImageCovers needs every byte of the range to be valid and the start to lie at or above the
  // threshold in its last argument; 0..15 fails on validity, and 40 fails against the threshold of
  // 100.
  EXPECT_FALSE(ImageCovers(m, 0, 16, 32));
  EXPECT_FALSE(ImageCovers(m, 31, 2, 0));  // 31 is never marked valid
  EXPECT_TRUE(ImageCovers(m, 32, 29, 32));
  EXPECT_FALSE(ImageCovers(m, 32, 30, 32));  // 61 not read yet
  EXPECT_FALSE(ImageCovers(m, 40, 4, 100));  // type 5's threshold
  ImageStoreRead(m, 100, bytes);
  EXPECT_TRUE(ImageCovers(m, 100, 61, 100));
  const uint8_t w[2] = {1, 2};
  // A write stores its bytes but marks 110 and 111 as not read, so the range from 100 no longer
  // counts while the range from 112 still does.
  ImageStoreWrite(m, 110, w);
  EXPECT_EQ(image[110], 1);
  EXPECT_FALSE(ImageCovers(m, 100, 61, 100));
  EXPECT_TRUE(ImageCovers(m, 112, 20, 100));
  // The end of the image: stored up to the last address, never past it.
  ImageStoreRead(m, kImageSize - 2, bytes);
  EXPECT_TRUE(ImageCovers(m, kImageSize - 2, 2, 32));
  EXPECT_FALSE(ImageCovers(m, kImageSize - 2, 3, 32));
  EXPECT_FALSE(ImageCovers(m, 0x10000, 1, 32));
  // A null image answers false instead of reading through its pointers.
  EXPECT_FALSE(ImageCovers(MemoryImage{nullptr, nullptr}, 100, 1, 32));
}

// A memory of `size` bytes whose addresses wrap (the chip ignores the upper address bits).
struct AliasedMemory {
  // Reads and writes index modulo the size, so addresses a and a + size share a cell; each read
  // address is logged and writes are counted.
  explicit AliasedMemory(uint32_t size) : bytes(size, 0) {}
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> reads;
  int writes = 0;
  AliasingIo Io() {
    return AliasingIo{
        [this](uint32_t a, uint8_t out[2]) {
          reads.push_back(a);
          out[0] = bytes[a % bytes.size()];
          out[1] = bytes[(a + 1) % bytes.size()];
          return true;
        },
        [this](uint32_t a, const uint8_t in[2]) {
          ++writes;
          bytes[a % bytes.size()] = in[0];
          bytes[(a + 1) % bytes.size()] = in[1];
          return true;
        }};
  }
};

TEST(MemoryEndTest, AliasingFindsTheChipSize) {
  struct Case {
    uint32_t size, end;
  } cases[] = {{0x10000, 0xFFFE}, {0x8000, 0x7FFE}, {0x4000, 0x3FFE}, {0x0800, 0x07FE}};
  // The marker written at 0xFFFE shows up at every lower probe that aliases to the same cell.
  for (const Case& c : cases) {
    // For 0x8000 the probe at 0xFFFE lands on cell 0x7FFE, so the marker is seen at 0x7FFE but not
    // at 0x3FFE, and the end is 0x7FFE, two bytes below the size.
    AliasedMemory mem(c.size);
    EXPECT_EQ(FindMemoryEndByAliasing(mem.Io()), c.end) << c.size;
    EXPECT_EQ(mem.writes, 1);
  }
  AliasedMemory mem(0x8000);
  FindMemoryEndByAliasing(mem.Io());
  // The first read at 0xFFFE comes before the single write and the second reads it back; each
  // later probe halves the address, and the walk stops at the first probe without the marker.
  EXPECT_EQ(mem.reads, (std::vector<uint32_t>{0xFFFE, 0xFFFE, 0x7FFE, 0x3FFE}));
}

TEST(MemoryEndTest, MarkerAlreadyThereIsNotWrittenAgain) {
  AliasedMemory mem(0x8000);
  // These bytes at 0x7FFE already read back as the marker through 0xFFFE, so the search writes
  // nothing and still returns 0x7FFE.
  mem.bytes[0x7FFE] = 0x12;
  mem.bytes[0x3FFE] = 0xAB;  // stops at 0x3FFE
  mem.bytes[0x3FFF] = 0xCD;
  EXPECT_EQ(FindMemoryEndByAliasing(mem.Io()), 0x7FFEu);
  EXPECT_EQ(mem.writes, 0);
  // Nothing carries the marker even after writing it (a memory that ignores writes): 0xFFFE.
  AliasingIo io{[](uint32_t, uint8_t out[2]) {
                  out[0] = out[1] = 0;
                  return true;
                },
                [](uint32_t, const uint8_t*) { return true; }};
  EXPECT_EQ(FindMemoryEndByAliasing(io), 0xFFFEu);
}

}  // namespace
}  // namespace kt::gaming
