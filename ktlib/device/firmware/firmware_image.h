// Firmware images and their container files: the header parsed out of an image (the signature
// block the firmware carries), and the container a firmware file is shipped in (magic, "trusted"
// byte, scrambled image). Pure apart from reading a file; every index into an image is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kt.h"
#include "misc/text.h"

namespace kt::firmware {

// The signature that marks the header block inside an image (searched after position 0).
inline constexpr uint8_t kSignature[4] = {0x0C, 0x12, 0x03, 0x05};
// Largest image the upgrade loads (its load buffer).
inline constexpr std::size_t kMaxImageLength = 128 * 1024;

inline constexpr uint32_t kContainerMagic = 0x121855AA;
inline constexpr std::size_t kContainerHeaderLength = 12;
inline constexpr std::size_t kContainerKeyLength = 42;

// Position of the first signature after position 0 whose header bytes (up to s + 13) all lie in the
// image; -1 when there is none.
long FindSignature(std::span<const uint8_t> image);

// Names the header parser looks up by model id and sensor index: by default the DAR 2801 family's
// tables (device/probes/name_tables.h); tests install their own. Null members restore the default.
struct FirmwareNameTables {
  // Null or "" when the index has no entry.
  const KT_WCHAR* (*modelName)(unsigned int modelId);
  const KT_WCHAR* (*sensorName)(unsigned int sensorIndex);
};
FirmwareNameTables SetFirmwareNameTables(FirmwareNameTables tables);

// Parses the header of `image` (any length, even empty). `noSignature` is 1 when no usable
// signature was found; length and checksum are always filled.
KT_FIRMWARE_DEF ParseFirmwareHeader(std::span<const uint8_t> image);

// The "L"/"B" prefix a model name takes from the sensor: 'L' for 3 and 5, 'B' for 1, 2 and 4.
KT_WCHAR SensorPrefix(unsigned int sensorIndex);

// --- Container --------------------------------------------------------------------------------

// The unscrambling key. A library setting: containers are only readable with the key they were
// made with. The default is the library's own.
void SetContainerKey(std::span<const uint8_t, kContainerKeyLength> key);
void ResetContainerKey();
std::vector<uint8_t> ContainerKey();

// XORs `bytes` in place with key[i mod 42] and (i AND 0xFF); applying it twice restores the input.
void Scramble(std::span<uint8_t> bytes, std::span<const uint8_t, kContainerKeyLength> key);

// The image inside a container file's bytes; empty when the magic is wrong, the file is shorter
// than its header, the image is larger than kMaxImageLength, or the container is not trusted and
// the image carries no signature.
std::vector<uint8_t> DecodeContainer(std::span<const uint8_t> file);
// A container around `image` (for tools and tests): header, trusted byte, scrambled image.
std::vector<uint8_t> EncodeContainer(std::span<const uint8_t> image, uint8_t trusted);

// Reads a whole file (at most kMaxImageLength + the container header); empty when it cannot be
// opened or read or is larger than that.
std::vector<uint8_t> ReadFileBytes(const KT_WCHAR* fileName);

// What the upgrade loads from a file: the container's image, or, when that yields nothing, the
// file's own bytes (refused as well when longer than kMaxImageLength).
std::vector<uint8_t> LoadFirmwareFile(const KT_WCHAR* fileName);

}  // namespace kt::firmware
