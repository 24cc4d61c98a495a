// Firmware image header and container codec.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "device/firmware/firmware_image.h"
#include "device/probes/name_tables.h"
#include "support/test_seams.h"

namespace kt::firmware {
namespace {

// Narrows each wide character to a char, stopping at the first zero or after n characters. A field
// filled to its end without a terminator therefore yields at most n characters.
std::string Ascii(const KT_WCHAR* field, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && field[i] != 0; ++i) s.push_back(static_cast<char>(field[i]));
  return s;
}
// Uses sizeof on the argument, so it gives the right length only for array fields, not for
// pointers.
#define TEXT_OF(f) Ascii(f, sizeof(f) / sizeof(f[0]))

// An image of `size` bytes (filler 0x00) with the signature block at `s`.
struct HeaderBytes {
  // The defaults differ at each offset, so a test can tell which header byte a parsed field came
  // from; byte s+11 is never set and stays 0.
  uint8_t model = 7, revision = 40, sensor = 2, b7 = 0x71, b8 = 0x81, b9 = 0x91, b10 = 0xA1, b12 = 0xE2, build = 9;
};
// Writes the signature 0C 12 03 05 at s and the header bytes at s+4 to s+13. The caller must keep
// s+13 below size, because the indexing is unchecked.
std::vector<uint8_t> MakeImage(std::size_t size, std::size_t s, HeaderBytes h = {}) {
  std::vector<uint8_t> img(size, 0);
  img[s] = 0x0C;
  img[s + 1] = 0x12;
  img[s + 2] = 0x03;
  img[s + 3] = 0x05;
  img[s + 4] = h.model;
  img[s + 5] = h.revision;
  img[s + 6] = h.sensor;
  img[s + 7] = h.b7;
  img[s + 8] = h.b8;
  img[s + 9] = h.b9;
  img[s + 10] = h.b10;
  img[s + 12] = h.b12;
  img[s + 13] = h.build;
  return img;
}
// Copies the text without a terminator; at plus the text length must stay within img.
void Put(std::vector<uint8_t>& img, std::size_t at, const std::string& text) {
  std::memcpy(img.data() + at, text.data(), text.size());
}

// Model table for the fixture: id 7 gives a short name, id 8 gives one longer than 31 characters
// to exercise truncation, and every other id gives null.
const KT_WCHAR* ModelName(unsigned int id) {
  static const KT_WCHAR kSeven[] = KT_TEXT("Seven Mouse");
  static const KT_WCHAR kLong[] = KT_TEXT("A model name that is much longer than thirty-one");
  if (id == 7) return kSeven;
  if (id == 8) return kLong;
  return nullptr;
}
// Sensor table with a single entry at index 2; any other index gives null.
const KT_WCHAR* SensorName(unsigned int index) {
  static const KT_WCHAR kTwo[] = KT_TEXT("PAW3212");
  return index == 2 ? kTwo : nullptr;
}

class FirmwareHeaderTest : public ::testing::Test {
 protected:
  // The name tables are process-wide, so SetUp keeps the previous pair and TearDown puts it back,
  // keeping these tables out of other tests.
  void SetUp() override { previous_ = SetFirmwareNameTables({ModelName, SensorName}); }
  void TearDown() override { SetFirmwareNameTables(previous_); }
  FirmwareNameTables previous_{};
};

TEST_F(FirmwareHeaderTest, FieldsComeFromTheirPlacesAfterTheSignature) {
  // The signature sits at 50 in 200 bytes, so every header offset up to s+13 = 63 is inside the
  // image.
  const std::vector<uint8_t> img = MakeImage(200, 50);
  const KT_FIRMWARE_DEF h = ParseFirmwareHeader(img);
  EXPECT_EQ(h.noSignature, 0);
  EXPECT_EQ(h.zero2, 0);
  EXPECT_EQ(h.revision, 40);
  EXPECT_EQ(h.build, 9);
  EXPECT_EQ(h.modelId, 7);
  EXPECT_EQ(h.sensorIndex, 2);
  EXPECT_EQ(h.info8, 0x91);   // s+9
  EXPECT_EQ(h.info9, 0x81);   // s+8
  EXPECT_EQ(h.info10, 0xA1);  // s+10
  EXPECT_EQ(h.info11, 0x71);  // s+7
  EXPECT_EQ(h.icClass, 0x02); // 0xE2 AND 0x1F
  EXPECT_EQ(h.length, 200u);
  EXPECT_EQ(TEXT_OF(h.modelName), "BSeven Mouse");  // sensor 2 takes "B"
  EXPECT_EQ(TEXT_OF(h.sensorName), "PAW3212");
  EXPECT_EQ(TEXT_OF(h.textName), "");  // no 0x12 0x12 marker before it
}

// An all-0xFF image has no signature, yet the parser still fills in the checksum and length.
TEST_F(FirmwareHeaderTest, ChecksumIsTheByteSumModulo65536) {
  std::vector<uint8_t> img(300, 0xFF);  // 76500 = 65536 + 10964
  EXPECT_EQ(ParseFirmwareHeader(img).checksum, 10964);
  EXPECT_EQ(ParseFirmwareHeader(img).noSignature, 1);
  EXPECT_EQ(ParseFirmwareHeader(img).length, 300u);
}

// Per the cases, the search begins at offset 1 and accepts a signature only if its build byte at
// s+13 lies inside the image. With size 100, s = 86 ends at byte 99 and is found; s = 87 would
// need byte 100 and is not.
TEST_F(FirmwareHeaderTest, SignatureSearchStartsAfterPositionZeroAndNeedsTheWholeBlock) {
  struct Case {
    std::size_t size, s;
    int noSignature;
  } cases[] = {
      {100, 0, 1},   // only at position 0
      {100, 1, 0},
      {100, 86, 0},  // s + 13 = 99, the last byte
      {100, 87, 1},  // the build byte would lie past the end
      {14, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img(c.size, 0);
    const uint8_t sig[4] = {0x0C, 0x12, 0x03, 0x05};
    // The min keeps the copy inside the image if a case places the signature less than four bytes
    // from the end.
    std::memcpy(img.data() + c.s, sig, std::min<std::size_t>(4, c.size - c.s));
    EXPECT_EQ(ParseFirmwareHeader(img).noSignature, c.noSignature) << "size " << c.size << " s " << c.s;
  }
  // An empty input gives no signature and length 0 rather than failing.
  EXPECT_EQ(ParseFirmwareHeader({}).noSignature, 1);
  EXPECT_EQ(ParseFirmwareHeader({}).length, 0u);
}

TEST_F(FirmwareHeaderTest, SecondSignatureIsIgnored) {
  std::vector<uint8_t> img = MakeImage(200, 30);
  HeaderBytes other;
  other.revision = 99;
  const std::vector<uint8_t> second = MakeImage(200, 120, other);
  // Copies only the 14-byte block of the second image, so the first block at 30 stays intact and
  // is the one parsed.
  std::copy(second.begin() + 120, second.begin() + 134, img.begin() + 120);
  EXPECT_EQ(ParseFirmwareHeader(img).revision, 40);
}

TEST_F(FirmwareHeaderTest, TextNameNeedsTheMarkerAndRoomBeforeTheSignature) {
  // With s = 60 the marker 12 12 is expected at s-20 = 40 and the 16-character text at s-16 = 44.
  std::vector<uint8_t> img = MakeImage(200, 60);
  img[40] = 0x12;
  img[41] = 0x12;
  Put(img, 44, "FW-TEXT-NAME-16C");
  EXPECT_EQ(TEXT_OF(ParseFirmwareHeader(img).textName), "FW-TEXT-NAME-16C");
  // Breaking the second marker byte is enough to make the text name come back empty.
  img[41] = 0x13;
  EXPECT_EQ(TEXT_OF(ParseFirmwareHeader(img).textName), "");

  // A signature at 19 leaves no room for the marker: nothing before the image is read (ASan).
  std::vector<uint8_t> early = MakeImage(60, 19);
  // At s = 19 the marker would start at offset -1, so the parser must skip it; at s = 20 the
  // marker starts at 0 and the text at 4.
  EXPECT_EQ(TEXT_OF(ParseFirmwareHeader(early).textName), "");
  early = MakeImage(60, 20);
  early[0] = 0x12;
  early[1] = 0x12;
  Put(early, 4, "EARLY");
  EXPECT_EQ(TEXT_OF(ParseFirmwareHeader(early).textName), "EARLY");
}

// Model 45 is not in the fixture's table, so with a revision above 54 the parser takes the model
// name from the 20 bytes at s-40 to s-21. The name is prefixed with the sensor's letter, here L
// for sensor 3, and the text name still comes from s-16.
TEST_F(FirmwareHeaderTest, NewImagesOfUnlistedModelsCarryTheirModelName) {
  HeaderBytes h;
  h.model = 45;
  h.revision = 55;
  h.sensor = 3;
  std::vector<uint8_t> img = MakeImage(200, 80, h);
  Put(img, 40, "Travel Mouse Pro 20c");  // s-40 .. s-21
  img[60] = 0x12;
  img[61] = 0x12;
  Put(img, 64, "text");
  KT_FIRMWARE_DEF f = ParseFirmwareHeader(img);
  EXPECT_EQ(TEXT_OF(f.modelName), "LTravel Mouse Pro 20c");
  EXPECT_EQ(TEXT_OF(f.textName), "text");

  // Offset 85 is the revision byte (s+5); at 54 the block before the signature is no longer read
  // as a model name.
  img[80 + 5] = 54;  // revision not above 54
  EXPECT_EQ(TEXT_OF(ParseFirmwareHeader(img).modelName), "");

  // The marker fits (s >= 20) but the model block would start before the image.
  std::vector<uint8_t> short_img = MakeImage(100, 30, h);
  // With s = 30 the marker at 10 fits, but s-40 = -10 lies before the image, so the model name
  // stays empty while the signature is still found.
  short_img[10] = 0x12;
  short_img[11] = 0x12;
  f = ParseFirmwareHeader(short_img);
  EXPECT_EQ(TEXT_OF(f.modelName), "");
  EXPECT_EQ(f.noSignature, 0);
}

// Sensor 0 adds no prefix and keeps 31 characters. Sensor 5 adds L, so 30 characters of the name
// follow it and the total is still 31.
TEST_F(FirmwareHeaderTest, TableNamesArePrefixedAndCutTo31Characters) {
  HeaderBytes h;
  h.model = 8;
  h.sensor = 0;
  KT_FIRMWARE_DEF f = ParseFirmwareHeader(MakeImage(100, 10, h));
  EXPECT_EQ(TEXT_OF(f.modelName), std::string("A model name that is much longer than thirty-one").substr(0, 31));
  h.sensor = 5;
  f = ParseFirmwareHeader(MakeImage(100, 10, h));
  EXPECT_EQ(TEXT_OF(f.modelName), "LA model name that is much long");
  h.sensor = 7;  // outside the sensor table
  f = ParseFirmwareHeader(MakeImage(100, 10, h));
  EXPECT_EQ(TEXT_OF(f.sensorName), "");
}

// --- Container ---------------------------------------------------------------------------------

class ContainerTest : public ::testing::Test {
 protected:
  // The container key is process-wide; resetting it after each test keeps a key set by one test
  // from changing decodes in the next.
  void TearDown() override { ResetContainerKey(); }
};

// Encoding adds a 12-byte header: the magic AA 55 18 12, then the trust flag at byte 4 (bytes 5 to
// 11 are not checked here). Decoding must give the image back for either flag.
TEST_F(ContainerTest, RoundTripRestoresTheImage) {
  const std::vector<uint8_t> img = MakeImage(5000, 333);
  for (int t : {0, 1}) {
    const uint8_t trusted = static_cast<uint8_t>(t);
    const std::vector<uint8_t> file = EncodeContainer(img, trusted);
    ASSERT_EQ(file.size(), img.size() + 12);
    EXPECT_EQ(file[0], 0xAA);
    EXPECT_EQ(file[1], 0x55);
    EXPECT_EQ(file[2], 0x18);
    EXPECT_EQ(file[3], 0x12);
    EXPECT_EQ(file[4], trusted);
    EXPECT_NE(std::vector<uint8_t>(file.begin() + 12, file.end()), img);  // scrambled
    EXPECT_EQ(DecodeContainer(file), img);
  }
}

// Per the expectations, output byte i is the input XOR key[i mod 42] XOR (i mod 256). At 256 that
// is key[4] = 104 XOR 0 = 104; at 43 it is key[1] = 101 XOR 43.
TEST_F(ContainerTest, ScrambleUsesKeyAndPosition) {
  std::vector<uint8_t> key(42);
  std::iota(key.begin(), key.end(), uint8_t{100});
  std::vector<uint8_t> bytes(300, 0);
  Scramble(bytes, std::span<const uint8_t, 42>(key.data(), 42));
  EXPECT_EQ(bytes[0], 100);                 // key[0] ^ 0
  EXPECT_EQ(bytes[43], (101 ^ 43));         // key[1] ^ 43
  EXPECT_EQ(bytes[256], (key[256 % 42] ^ 0));  // position taken modulo 256
}

// Each way a container can be refused returns an empty vector, the same value a header-only
// container gives.
TEST_F(ContainerTest, RefusalsYieldNothing) {
  const std::vector<uint8_t> signed_img = MakeImage(400, 100);
  const std::vector<uint8_t> unsigned_img(400, 0x33);

  std::vector<uint8_t> wrong_magic = EncodeContainer(signed_img, 1);
  wrong_magic[3] = 0x13;
  EXPECT_TRUE(DecodeContainer(wrong_magic).empty());

  const std::vector<uint8_t> full = EncodeContainer(signed_img, 0);
  // Prefixes shorter than the 12-byte header are all refused, including the empty one.
  for (std::size_t n : {0, 1, 4, 11})
    EXPECT_TRUE(DecodeContainer(std::span<const uint8_t>(full.data(), n)).empty()) << n;
  // Just the header: an empty image, nothing to flash.
  EXPECT_TRUE(DecodeContainer(std::span<const uint8_t>(full.data(), 12)).empty());

  // Untrusted containers must carry the signature; trusted ones need not.
  EXPECT_TRUE(DecodeContainer(EncodeContainer(unsigned_img, 0)).empty());
  // With the trust flag set, the image is returned even without a signature.
  EXPECT_EQ(DecodeContainer(EncodeContainer(unsigned_img, 1)), unsigned_img);

  // Larger than the load buffer.
  std::vector<uint8_t> huge = MakeImage(kMaxImageLength + 1, 100);
  // An image one byte over kMaxImageLength is refused; after pop_back it is exactly the limit and
  // decodes in full.
  EXPECT_TRUE(DecodeContainer(EncodeContainer(huge, 1)).empty());
  huge.pop_back();
  EXPECT_EQ(DecodeContainer(EncodeContainer(huge, 1)).size(), kMaxImageLength);
}

// KT_SetFirmwareContainerKey returns 0 and keeps the old key unless it gets a non-null pointer and
// exactly 42 bytes.
TEST_F(ContainerTest, KeyIsASetting) {
  const std::vector<uint8_t> img = MakeImage(600, 200);
  const std::vector<uint8_t> made_with_default = EncodeContainer(img, 0);
  std::vector<uint8_t> key(42, 0x5C);
  EXPECT_EQ(KT_SetFirmwareContainerKey(key.data(), 41), 0);
  EXPECT_EQ(KT_SetFirmwareContainerKey(nullptr, 42), 0);
  EXPECT_EQ(DecodeContainer(made_with_default), img);  // refused calls changed nothing
  ASSERT_EQ(KT_SetFirmwareContainerKey(key.data(), 42), 1);
  EXPECT_EQ(ContainerKey(), key);
  EXPECT_TRUE(DecodeContainer(made_with_default).empty());  // unscrambles to garbage, no signature
  EXPECT_EQ(DecodeContainer(EncodeContainer(img, 0)), img);
  ResetContainerKey();
  // ResetContainerKey brings back the default key, so the file made before decodes again.
  EXPECT_EQ(DecodeContainer(made_with_default), img);
}

TEST_F(ContainerTest, FileLoadingFallsBackToThePlainImage) {
  test::TempDir dir;
  // Writes bytes to a file in the temporary directory and returns its path in the platform's wide
  // string form, which LoadFirmwareFile takes.
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto p = dir.path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
#if defined(_WIN32)
    return p.wstring();
#else
    return p.u16string();
#endif
  };
  const std::vector<uint8_t> img = MakeImage(1000, 100);
  // The returned string is a temporary that lives until the end of the full expression, so the
  // c_str pointer stays valid for the call.
  EXPECT_EQ(LoadFirmwareFile(write("c.bin", EncodeContainer(img, 0)).c_str()), img);
  // A file without the container magic is taken as a plain image and returned as it is.
  EXPECT_EQ(LoadFirmwareFile(write("plain.bin", img).c_str()), img);
  EXPECT_TRUE(LoadFirmwareFile(write("empty.bin", {}).c_str()).empty());
  // kMaxImageLength + 13 bytes stays over the limit even with 12 header bytes taken off, so the
  // file is refused either way.
  EXPECT_TRUE(LoadFirmwareFile(write("big.bin", std::vector<uint8_t>(kMaxImageLength + 13, 1)).c_str()).empty());
  const auto missing = (dir.path() / "missing.bin");
#if defined(_WIN32)
  EXPECT_TRUE(LoadFirmwareFile(missing.wstring().c_str()).empty());
#else
  EXPECT_TRUE(LoadFirmwareFile(missing.u16string().c_str()).empty());
#endif
  // A null path gives an empty result, just as a missing file does.
  EXPECT_TRUE(LoadFirmwareFile(nullptr).empty());
}

}  // namespace
}  // namespace kt::firmware

namespace kt::firmware {
namespace {

// Passing null for both tables makes the parser use the DAR2801 name tables. No fixture runs here,
// so the previous tables are put back by hand at the end.
TEST(FirmwareNamesTest, DefaultTablesAreTheDar2801Ones) {
  const FirmwareNameTables previous = SetFirmwareNameTables({nullptr, nullptr});
  HeaderBytes h;
  h.model = 1;
  h.sensor = 6;  // the last entry of the DAR 2801 sensor table
  const KT_FIRMWARE_DEF f = ParseFirmwareHeader(MakeImage(100, 10, h));
  EXPECT_EQ(TEXT_OF(f.sensorName), "ICM-20608/MPU-6500");
  // Model 1 is named by the family table (whatever it holds), without a prefix for sensor 6.
  const KT_WCHAR* model = device::names::At(device::names::Dar2801Models(), 1);
  ASSERT_NE(model, nullptr);
  // Compares against the table entry read up to 32 characters; no prefix letter is expected for
  // sensor 6.
  EXPECT_EQ(TEXT_OF(f.modelName), Ascii(model, 32));
  SetFirmwareNameTables(previous);
}

}  // namespace
}  // namespace kt::firmware
