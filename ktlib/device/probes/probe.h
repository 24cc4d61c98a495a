// The family probes: each one takes an interface path, decides whether the device is of its family,
// fills a record and registers it. The common frame (open, filter check code, zeroed record, caps)
// lives here; each family's tests and fields live in its own file, with the bytes of its replies
// decoded by pure functions so they can be checked without a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "device/hid_backend.h"
#include "kt.h"
#include "misc/text.h"

namespace kt::device::probes {

enum class ProbeOutcome {
  kClaimed,  // registered a record (or it was a duplicate): the chain stops
  kNotMine,  // the interface is not of this family (cannot open, caps or reply do not fit)
  kFailed,   // of this family, but identification failed or the filter refused it
};

// What a family probe works on. The frame opens the path, checks the filter, zeroes the record with
// the path in it and reads the capabilities before the family's function runs.
class ProbeFrame {
 public:
  ProbeFrame(WStringView path, std::unique_ptr<HidDevice> device, const HidCaps& caps);

  WStringView path() const { return path_; }
  HidDevice& device() { return *device_; }
  const HidCaps& caps() const { return caps_; }
  KT_ITEM_DEF& record() { return record_; }

  // Attributes into vendorId/productId; false when they cannot be read.
  bool ReadAttributes();
  // Product (64 characters) and manufacturer (32 characters) strings; missing ones stay empty.
  void ReadProductStrings();
  void ReadManufacturerString();
  // Indexed string `index` into a zero-filled byte buffer of the caller's size.
  bool ReadIndexedString(uint32_t index, std::span<uint8_t> buffer);
  // The Bluetooth friendly name of the record's address into `product` (left empty when none).
  void ReadBluetoothName();

  // Closes the handle (pending I/O is cancelled by the close) and registers the record. A duplicate
  // frees the buffers the probe allocated. Answers the unique id, 0 for a duplicate. With
  // `keepOpen` the handle stays open for an exchange after registration.
  unsigned int Register(bool keepOpen = false);
  // The probe gives up after allocating buffers: frees them.
  void FreeBuffers();

 private:
  WStringView path_;
  std::unique_ptr<HidDevice> device_;
  HidCaps caps_;
  KT_ITEM_DEF record_{};
};

using ProbeFunction = ProbeOutcome (*)(ProbeFrame& frame);

struct ProbeDef {
  const char* name;
  // The filter must name this type for the probe to run; 0 for the probes whose filter match decides.
  uint8_t checkCode;
  HidOpenMode mode;
  ProbeFunction run;
};

// The frame around one probe. An exception inside the family's function counts as failure.
ProbeOutcome RunProbe(const ProbeDef& probe, WStringView path);

// Text helpers for the record's fixed fields.
// ASCII bytes up to the first zero (or the end of `bytes`), widened and truncated to the field.
template <std::size_t N>
void AsciiToField(KT_WCHAR (&field)[N], std::span<const uint8_t> bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0 && n < N - 1) {
    field[n] = static_cast<KT_WCHAR>(bytes[n]);
    ++n;
  }
  for (std::size_t i = n; i < N; ++i) field[i] = 0;
}
template <std::size_t N>
void TextToField(KT_WCHAR (&field)[N], const KT_WCHAR* text) {
  std::size_t n = 0;
  if (text != nullptr)
    for (; text[n] != 0 && n < N - 1; ++n) field[n] = text[n];
  for (std::size_t i = n; i < N; ++i) field[i] = 0;
}

// A sleep that is part of a device's protocol (through the transport's clock, so tests may skip it).
void ProtocolSleep(uint32_t ms);
// 10 + (random mod 10) ms: spreads the traffic of probes started together.
void SpreadSleep();

// --- The probes, in chain order ---------------------------------------------------------------------
ProbeOutcome ProbeFeature33(ProbeFrame& frame);     // 1: type 10
ProbeOutcome ProbeAit(ProbeFrame& frame);           // 2: type 1
ProbeOutcome ProbeMosart(ProbeFrame& frame);        // 3: type 7
ProbeOutcome ProbeGamingArm(ProbeFrame& frame);     // 4: types 3, 4
ProbeOutcome ProbeGamingG4(ProbeFrame& frame);      // 5: type 5
ProbeOutcome ProbeDar2801(ProbeFrame& frame);       // 6: types 2, 11, 12, 13
ProbeOutcome ProbePar2403(ProbeFrame& frame);       // 7: types 14, 15, 16
ProbeOutcome ProbeBtFf31(ProbeFrame& frame);        // 8: type 6
ProbeOutcome ProbeMuchip(ProbeFrame& frame);        // 9: types 8, 9
ProbeOutcome ProbeSerialReceiver(ProbeFrame& frame);  // 10: type 250
ProbeOutcome ProbeGenericMouse(ProbeFrame& frame);  // 11: type 254

// --- Reply decoders (pure; each reads only inside the buffer it is given) ------------------------
// Each answers false when the reply does not identify the family; on true it has filled the record
// fields that come from that reply.
bool DecodeFeature33Identify(std::span<const uint8_t, 33> reply, KT_ITEM_DEF& record);
bool DecodeAitIdentify(std::span<const uint8_t, 9> reply, KT_ITEM_DEF& record);
bool DecodeAitStatus(std::span<const uint8_t, 9> reply, KT_ITEM_DEF& record);
bool DecodeGamingArmString(std::span<const uint8_t, 1024> text, KT_ITEM_DEF& record);
bool DecodeDar2801Identify(std::span<const uint8_t, 21> reply, KT_ITEM_DEF& record);
bool DecodePar2403String(std::span<const uint8_t, 240> text, KT_ITEM_DEF& record);
bool DecodeBtFf31Reply(std::span<const uint8_t> reply, KT_ITEM_DEF& record);

// Type of a DAR 2801 device from bits 5-7 of identification byte 7.
int Dar2801Type(uint8_t typeBits);
// Type of a PAR 2403 device from byte 8 of its string 199: 14, 15, 16 (or 3 for an unknown kind).
int Par2403Type(uint8_t kind);
// The "L"/"B" prefix of a DAR 2801 name by sensor index (0 when none).
KT_WCHAR Dar2801NamePrefix(uint8_t sensorIndex);

}  // namespace kt::device::probes
