// Firmware image header and container codec.
#include "device/firmware/firmware_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "device/probes/name_tables.h"

namespace kt::firmware {

namespace {

// The library's own key. Any 42 bytes work as long as the files were made with the same ones.
constexpr std::array<uint8_t, kContainerKeyLength> kDefaultKey = {
    0x5A, 0x17, 0xC3, 0x88, 0x2E, 0xF1, 0x64, 0x0B, 0x9D, 0x3C, 0xA7, 0x52, 0xE9, 0x16,
    0x7B, 0xD0, 0x45, 0x8E, 0x21, 0xBC, 0x6F, 0x03, 0xDA, 0x97, 0x38, 0xF5, 0x4C, 0xA1,
    0x1E, 0x63, 0xB8, 0x0D, 0xC6, 0x79, 0x24, 0xEF, 0x5B, 0x90, 0x37, 0xCA, 0x81, 0x6E};

std::mutex g_key_lock;
std::array<uint8_t, kContainerKeyLength> g_key = kDefaultKey;

// By default the DAR 2801 family's own tables, the ones its probe names devices with.
const KT_WCHAR* Dar2801ModelName(unsigned int id) { return device::names::At(device::names::Dar2801Models(), id); }
const KT_WCHAR* Dar2801SensorName(unsigned int i) { return device::names::At(device::names::Dar2801Sensors(), i); }

std::atomic<const KT_WCHAR* (*)(unsigned int)> g_model_names{Dar2801ModelName};
std::atomic<const KT_WCHAR* (*)(unsigned int)> g_sensor_names{Dar2801SensorName};

template <std::size_t N>
void CopyName(KT_WCHAR (&out)[N], const KT_WCHAR* name) {
  if (!name) return;
  std::size_t n = 0;
  while (n < N - 1 && name[n] != 0) ++n;
  CopyTruncated(out, WStringView(name, n));
}

// `count` ASCII bytes at `from` (the caller has checked the range), ending at the first zero.
WString AsciiAt(std::span<const uint8_t> image, std::size_t from, std::size_t count) {
  WString text;
  for (std::size_t i = 0; i < count && image[from + i] != 0; ++i) text.push_back(static_cast<KT_WCHAR>(image[from + i]));
  return text;
}

// A model name with the sensor's prefix in front, at most 31 characters.
template <std::size_t N>
void SetPrefixedName(KT_WCHAR (&out)[N], WStringView name, unsigned int sensorIndex) {
  WString full;
  if (const KT_WCHAR p = SensorPrefix(sensorIndex)) full.push_back(p);
  full.append(name);
  CopyTruncated(out, full);
}

}  // namespace

KT_WCHAR SensorPrefix(unsigned int sensorIndex) {
  if (sensorIndex == 3 || sensorIndex == 5) return static_cast<KT_WCHAR>('L');
  if (sensorIndex == 1 || sensorIndex == 2 || sensorIndex == 4) return static_cast<KT_WCHAR>('B');
  return 0;
}

FirmwareNameTables SetFirmwareNameTables(FirmwareNameTables tables) {
  if (!tables.modelName) tables.modelName = Dar2801ModelName;
  if (!tables.sensorName) tables.sensorName = Dar2801SensorName;
  return FirmwareNameTables{g_model_names.exchange(tables.modelName), g_sensor_names.exchange(tables.sensorName)};
}

long FindSignature(std::span<const uint8_t> image) {
  // The header reaches s + 13; a signature closer to the end than that has no header.
  if (image.size() < 15) return -1;
  for (std::size_t s = 1; s + 13 < image.size(); ++s) {
    if (std::memcmp(image.data() + s, kSignature, sizeof kSignature) == 0) return static_cast<long>(s);
  }
  return -1;
}

KT_FIRMWARE_DEF ParseFirmwareHeader(std::span<const uint8_t> image) {
  KT_FIRMWARE_DEF h{};
  h.length = static_cast<uint32_t>(image.size());
  uint32_t sum = 0;
  for (uint8_t b : image) sum += b;
  h.checksum = static_cast<uint16_t>(sum & 0xFFFF);

  const long found = FindSignature(image);
  if (found < 0) {
    h.noSignature = 1;
    return h;
  }
  const std::size_t s = static_cast<std::size_t>(found);
  h.revision = image[s + 5];
  h.build = image[s + 13];
  h.modelId = image[s + 4];
  h.sensorIndex = image[s + 6];
  h.info8 = image[s + 9];
  h.info9 = image[s + 8];
  h.info10 = image[s + 10];
  h.info11 = image[s + 7];
  h.icClass = static_cast<uint8_t>(image[s + 12] & 0x1F);

  if (h.modelId < 40) {
    if (auto model = g_model_names.load()) {
      const KT_WCHAR* name = model(h.modelId);
      if (name) {
        std::size_t n = 0;
        while (n < 32 && name[n] != 0) ++n;
        SetPrefixedName(h.modelName, WStringView(name, n), h.sensorIndex);
      }
    }
  }
  if (h.sensorIndex < 7)
    if (auto sensor = g_sensor_names.load()) CopyName(h.sensorName, sensor(h.sensorIndex));

  // The text block sits in front of the signature; an image whose signature comes too early has none.
  if (s >= 20 && image[s - 20] == 0x12 && image[s - 19] == 0x12) {
    CopyTruncated(h.textName, AsciiAt(image, s - 16, 16));
    // Newer images of models beyond the name table carry their model name in the block too.
    if (h.revision > 54 && h.modelId >= 40 && s >= 40)
      SetPrefixedName(h.modelName, AsciiAt(image, s - 40, 20), h.sensorIndex);
  }
  return h;
}

void SetContainerKey(std::span<const uint8_t, kContainerKeyLength> key) {
  std::lock_guard<std::mutex> guard(g_key_lock);
  std::copy(key.begin(), key.end(), g_key.begin());
}

void ResetContainerKey() {
  std::lock_guard<std::mutex> guard(g_key_lock);
  g_key = kDefaultKey;
}

std::vector<uint8_t> ContainerKey() {
  std::lock_guard<std::mutex> guard(g_key_lock);
  return std::vector<uint8_t>(g_key.begin(), g_key.end());
}

void Scramble(std::span<uint8_t> bytes, std::span<const uint8_t, kContainerKeyLength> key) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(bytes[i] ^ key[i % kContainerKeyLength] ^ (i & 0xFF));
}

std::vector<uint8_t> DecodeContainer(std::span<const uint8_t> file) {
  if (file.size() < kContainerHeaderLength) return {};
  const uint32_t magic = uint32_t{file[0]} | (uint32_t{file[1]} << 8) | (uint32_t{file[2]} << 16) |
                         (uint32_t{file[3]} << 24);
  if (magic != kContainerMagic) return {};
  const std::size_t length = file.size() - kContainerHeaderLength;
  if (length > kMaxImageLength) return {};
  std::vector<uint8_t> image(file.begin() + kContainerHeaderLength, file.end());
  const std::vector<uint8_t> key = ContainerKey();
  Scramble(image, std::span<const uint8_t, kContainerKeyLength>(key.data(), kContainerKeyLength));
  const bool trusted = file[4] != 0;
  if (!trusted && FindSignature(image) < 0) return {};
  return image;
}

std::vector<uint8_t> EncodeContainer(std::span<const uint8_t> image, uint8_t trusted) {
  // The header is built apart and the whole file filled through one pointer: mingw's g++ 12 at -O3
  // otherwise reports false bounds and null warnings on the vector.
  uint8_t header[kContainerHeaderLength] = {};
  for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(kContainerMagic >> (8 * i));
  header[4] = trusted;
  const std::size_t start = kContainerHeaderLength;
  std::vector<uint8_t> file(start + image.size(), 0);
  uint8_t* out = file.data();
  if (out == nullptr) return file;
  std::memcpy(out, header, start);
  if (!image.empty()) std::memcpy(out + start, image.data(), image.size());
  const std::vector<uint8_t> key = ContainerKey();
  Scramble(std::span<uint8_t>(file).subspan(start),
           std::span<const uint8_t, kContainerKeyLength>(key.data(), kContainerKeyLength));
  return file;
}

std::vector<uint8_t> ReadFileBytes(const KT_WCHAR* fileName) {
  if (!fileName || fileName[0] == 0) return {};
  try {
    const std::filesystem::path path{WString(fileName)};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    constexpr std::size_t kLimit = kMaxImageLength + kContainerHeaderLength;
    std::vector<uint8_t> bytes(kLimit + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > kLimit || in.bad()) return {};
    bytes.resize(got);
    return bytes;
  } catch (...) {
    return {};
  }
}

std::vector<uint8_t> LoadFirmwareFile(const KT_WCHAR* fileName) {
  std::vector<uint8_t> file = ReadFileBytes(fileName);
  std::vector<uint8_t> image = DecodeContainer(file);
  if (!image.empty()) return image;
  // Not a container (or an unreadable one): the file itself is the image, as long as it fits.
  if (file.size() > kMaxImageLength) return {};
  return file;
}

}  // namespace kt::firmware

int KT_SetFirmwareContainerKey(const unsigned char* key, int length) {
  if (!key || length != static_cast<int>(kt::firmware::kContainerKeyLength)) return 0;
  kt::firmware::SetContainerKey(std::span<const uint8_t, kt::firmware::kContainerKeyLength>(key, 42));
  return 1;
}
