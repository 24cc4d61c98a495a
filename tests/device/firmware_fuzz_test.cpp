// Randomized inputs for the container reader and the header parser: whatever the bytes, nothing is
// read outside them (the asan build checks) and the answers stay consistent with the input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "device/firmware/firmware_image.h"

namespace kt::firmware {
namespace {

const KT_WCHAR* AnyName(unsigned int) { return KT_TEXT("name"); }

// Reference search: first signature after 0 with its header inside the image.
long SlowFind(const std::vector<uint8_t>& v) {
  for (std::size_t s = 1; s + 13 < v.size(); ++s)
    if (v[s] == 0x0C && v[s + 1] == 0x12 && v[s + 2] == 0x03 && v[s + 3] == 0x05) return static_cast<long>(s);
  return -1;
}

TEST(FirmwareFuzz, ParserAndReaderStayInsideTheirInput) {
  const FirmwareNameTables previous = SetFirmwareNameTables({AnyName, AnyName});
  std::mt19937 rng(20261213);
  const uint8_t sig[4] = {0x0C, 0x12, 0x03, 0x05};
  for (int round = 0; round < 3000; ++round) {
    std::size_t size = rng() % 160;
    if (round % 50 == 0) size = rng() % 5000;
    // Exact-size heap blocks so a read past the end is caught.
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x12 : rng());
    // Plant signatures, markers and near-miss tails often.
    const int plants = static_cast<int>(rng() % 4);
    for (int p = 0; p < plants && size >= 4; ++p) {
      const std::size_t at = rng() % (size - 3);
      std::memcpy(bytes.data() + at, sig, 4);
    }

    const KT_FIRMWARE_DEF h = ParseFirmwareHeader(bytes);
    ASSERT_EQ(h.length, size);
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    ASSERT_EQ(h.checksum, sum & 0xFFFF);
    const long s = SlowFind(bytes);
    ASSERT_EQ(FindSignature(bytes), s);
    ASSERT_EQ(h.noSignature, s < 0 ? 1 : 0);
    if (s >= 0) {
      ASSERT_EQ(h.revision, bytes[static_cast<std::size_t>(s) + 5]);
      ASSERT_EQ(h.build, bytes[static_cast<std::size_t>(s) + 13]);
    }
    for (const KT_WCHAR* f : {h.modelName, h.sensorName, h.textName}) {
      std::size_t n = 0;
      while (n < 32 && f[n] != 0) ++n;
      ASSERT_LT(n, 32u);  // always terminated inside the field
    }

    // The same bytes as a container file: header variants, truncation, trusted or not.
    std::vector<uint8_t> file = bytes;
    if (rng() % 2 == 0 && file.size() >= 5) {
      file[0] = 0xAA;
      file[1] = 0x55;
      file[2] = 0x18;
      file[3] = 0x12;
    }
    const std::vector<uint8_t> image = DecodeContainer(file);
    const bool magic = file.size() >= 12 && file[0] == 0xAA && file[1] == 0x55 && file[2] == 0x18 && file[3] == 0x12;
    if (!magic) {
      ASSERT_TRUE(image.empty());
    }
    if (!image.empty()) {
      ASSERT_EQ(image.size(), file.size() - 12);
      if (file[4] == 0) {
        ASSERT_GE(FindSignature(image), 1);
      }
      // Scrambling it again gives the file's bytes back.
      std::vector<uint8_t> again = image;
      const std::vector<uint8_t> key = ContainerKey();
      Scramble(again, std::span<const uint8_t, kContainerKeyLength>(key.data(), kContainerKeyLength));
      ASSERT_TRUE(std::equal(again.begin(), again.end(), file.begin() + 12));
    }
  }
  SetFirmwareNameTables(previous);
}

TEST(FirmwareFuzz, MutatedContainersRoundTripOrRefuse) {
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> img(20 + rng() % 400);
    for (auto& b : img) b = static_cast<uint8_t>(rng());
    const std::size_t s = 1 + rng() % (img.size() - 14);
    const uint8_t sig[4] = {0x0C, 0x12, 0x03, 0x05};
    std::memcpy(img.data() + s, sig, 4);
    std::vector<uint8_t> file = EncodeContainer(img, static_cast<uint8_t>(rng() % 2));
    // Flip a few bytes past the header: the image changes by exactly those bytes.
    const int flips = static_cast<int>(rng() % 3);
    std::vector<uint8_t> expected = img;
    for (int f = 0; f < flips; ++f) {
      const std::size_t at = 12 + rng() % img.size();
      file[at] ^= 0x40;
      expected[at - 12] ^= 0x40;
    }
    const std::vector<uint8_t> got = DecodeContainer(file);
    if (file[4] != 0 || FindSignature(expected) >= 0) {
      ASSERT_EQ(got, expected);
    } else {
      ASSERT_TRUE(got.empty());
    }
  }
}

}  // namespace
}  // namespace kt::firmware
