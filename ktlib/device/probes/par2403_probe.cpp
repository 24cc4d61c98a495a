// Probe 7, types 14, 15, 16: PAR 2403 receivers (with up to five transmitters) and single devices,
// identified by indexed string 199 ("QP"), which also carries everything the record needs.
#include <array>

#include "core/library_state.h"
#include "device/probes/family_ops.h"
#include "device/probes/probe.h"
#include "device/registry.h"

namespace kt::device::probes {

namespace {
// This is the size of each of the two work buffers the probe allocates for a claimed record, 16
// KiB apiece.
constexpr std::size_t kMemoryWorkBuffer = 16 * 1024;

// Any one of the three report lengths being exactly 65 is enough. The probe does not require all
// of them.
bool HasReportOf65(const HidCaps& caps) {
  return caps.inputReportLength == 65 || caps.outputReportLength == 65 || caps.featureReportLength == 65;
}

// Packs three bytes, most significant first, into one value. For example, 1, 2, 3 gives 0x010203,
// which is 66051.
uint32_t Version(uint8_t a, uint8_t b, uint8_t c) { return (uint32_t{a} << 16) | (uint32_t{b} << 8) | c; }
}  // namespace

// Zero is tested before the mask is applied. Because of that order, a kind of 0x80 masks to 0 and
// falls to the default case rather than being treated as a receiver. Likewise 0x81 masks to 1 and
// gives the single-device type.
int Par2403Type(uint8_t kind) {
  if (kind == 0) return KT_TYPE_PAR2403_RX;
  switch (kind & 0x7F) {
    case 1: return KT_TYPE_PAR2403_SINGLE;
    case 2: return KT_TYPE_PAR2403_RX_B;
    default: return KT_TYPE_GAMING_ARM;  // an unknown kind ends as type 3, as the device reports it
  }
}

bool DecodePar2403String(std::span<const uint8_t, 240> t, KT_ITEM_DEF& r) {
  if (t[2] != 'Q' || t[3] != 'P') return false;
  TextToField(r.name, KT_TEXT("PAR_RX"));
  r.type = Par2403Type(t[8]);
  r.modelId = t[4];
  r.subVendorId = t[5];
  r.revision = t[6];
  r.buildNumber = t[7];
  // The checksum is little-endian. For example, t[9] = 0x34 and t[10] = 0x12 give 0x1234.
  r.checksum = static_cast<uint16_t>(t[9] | (t[10] << 8));
  r.firmwareVersion = Version(t[11], t[12], t[13]);
  r.firmwareBuild = t[14];
  if (r.type == KT_TYPE_PAR2403_SINGLE) {
    // The address is stored reversed: i = 0 takes t[20] and i = 5 takes t[15]. The 16-byte name at
    // offset 101 then replaces the "PAR_RX" placeholder.
    for (int i = 0; i < 6; ++i) r.address[i] = t[static_cast<std::size_t>(20 - i)];
    AsciiToField(r.name, t.subspan(101, 16));
    return true;
  }
  r.txFirmwareVersion = Version(t[15], t[16], t[17]);
  const uint8_t paired = t[18];
  const uint8_t connected = t[19];
  // There are six 9-byte slots, starting at offset 20 + 9n, so together they cover bytes 20 to 73.
  // Bit n of the paired byte and bit n of the connected byte belong to slot n.
  for (std::size_t n = 0; n < 6; ++n) {
    KT_TX_ENTRY& e = r.txTable[n];
    const std::size_t at = 20 + 9 * n;
    e.paired = (paired >> n) & 1;
    e.connected = (connected >> n) & 1;
    e.info5 = t[at];
    e.info6 = t[at + 1];
    e.modelId = t[at + 2];
    e.info3 = t[at + 3];
    e.info7 = t[at + 4];
    e.info4 = t[at + 5];
    e.info11 = t[at + 6];
    e.info12 = t[at + 7];
    e.info13 = t[at + 8];
  }
  r.infoByte = t[20];
  // These reads overlap slot 0. infoByte and the record's modelId come from slot 0's bytes,
  // replacing the model id read from t[4]. The battery level is slot 0's fourth byte.
  r.modelId = t[22];
  r.batteryLevel = t[23];
  return true;
}

ProbeOutcome ProbePar2403(ProbeFrame& frame) {
  const HidCaps& caps = frame.caps();
  // In the HID standard, usage page 1 with usage 2 is the generic-desktop mouse collection.
  if (caps.usage != 2 || caps.usagePage != 1 || !HasReportOf65(caps)) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  std::array<uint8_t, 240> text{};
  if (!frame.ReadIndexedString(199, text)) return ProbeOutcome::kNotMine;
  if (!DecodePar2403String(text, r)) return ProbeOutcome::kNotMine;
  frame.ReadProductStrings();

  bool accepted = false;
  if (r.type == KT_TYPE_PAR2403_SINGLE) {
    // A single device is checked against the filter only by its own model id.
    accepted = lib::MatchFilter(r.type, 0, 0, r.subVendorId, 255, r.modelId);
  } else {
    // Slot 0 is always offered to the filter, and the other slots only when they are connected.
    // The loop stops at the first accepted model.
    for (std::size_t n = 0; n < 6 && !accepted; ++n)
      if (n == 0 || r.txTable[n].connected != 0)
        accepted = lib::MatchFilter(r.type, 0, 0, r.subVendorId, 255, r.txTable[n].modelId);
  }
  // Nothing has been allocated at this point, so the frame's freeing in RunProbe has nothing to
  // release.
  if (!accepted) return ProbeOutcome::kFailed;
  r.ops = Par2403Ops(r);
  // Both buffers are allocated before Register. If Register answers 0 for a duplicate, it frees
  // them itself, and the probe still returns kClaimed.
  r.workBuffer1 = AllocWorkBuffer(kMemoryWorkBuffer);
  r.workBuffer2 = AllocWorkBuffer(kMemoryWorkBuffer);
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
