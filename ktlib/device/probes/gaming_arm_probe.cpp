// Probe 4, types 3 and 4: the gaming ARM family, identified by indexed string 199 ("QG").
#include <array>
#include <cstring>
#include <vector>

#include "core/library_state.h"
#include "device/gaming/gaming_io.h"
#include "device/probes/family_ops.h"
#include "device/probes/name_tables.h"
#include "device/probes/probe.h"
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::probes {

namespace {
// Two work buffers of this size and one extra buffer are allocated only after the filter accepts
// the device.
constexpr std::size_t kGamingWorkBuffer = 64 * 1024;
constexpr std::size_t kGamingExtraBuffer = 256;
}  // namespace

bool DecodeGamingArmString(std::span<const uint8_t, 1024> text, KT_ITEM_DEF& record) {
  // Offsets 2 and 3 carry the signature; a mismatch returns false before anything is written.
  if (text[2] != 'Q' || text[3] != 'G') return false;
  record.revision = text[5];
  record.sensorIndex = text[6];
  record.modelId = text[7];
  record.subVendorId = text[8];
  record.subProductId = text[9];
  const uint32_t word = text[10];
  // Byte 10 is widened to 32 bits and copied raw, so on a little-endian host its value lands in
  // the lowest byte at gamingInfo + 4.
  std::memcpy(record.gamingInfo + 4, &word, sizeof word);  // the record's word at offset 48
  record.gamingGeneration = text[4];
  // A generation above 10 gives the newer type; 10 or below gives the older type, which takes its
  // second flag from bit 0 of byte 21 instead.
  if (text[4] > 10) {
    record.type = KT_TYPE_GAMING_ARM;
    record.gamingReceiver = (text[11] >> 6) & 1;
    record.flags |= KT_FLAG_GAMING_2;
    const uint8_t b = text[24];
    // The low seven bits are scaled by 32 when bit 7 is set and by 16 otherwise: 0x85 gives 5*32 =
    // 160, so 0.16; 0x05 gives 80, so 0.08.
    record.batteryVoltage = static_cast<float>((b & 0x7F) * ((b & 0x80) ? 32 : 16)) / 1000.0f;
  } else {
    record.type = KT_TYPE_GAMING_ARM_OLD;
    if (text[21] & 1) record.flags |= KT_FLAG_GAMING_2;
  }
  return true;
}

ProbeOutcome ProbeGamingArm(ProbeFrame& frame) {
  const HidCaps& caps = frame.caps();
  if (caps.featureReportLength != 64 || caps.usage != 1 || caps.usagePage != 0xFF18) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  std::vector<uint8_t> text(1024);
  // The record type is set only inside the decode, so a device without string 199 leaves it unset.
  if (!frame.ReadIndexedString(199, text)) return ProbeOutcome::kNotMine;
  // The vector is exactly 1024 bytes long, as the fixed-extent span needs.
  if (!DecodeGamingArmString(std::span<const uint8_t, 1024>(text.data(), 1024), r)) return ProbeOutcome::kNotMine;
  frame.ReadAttributes();
  frame.ReadProductStrings();
  // GamingArmOps picks its button-mask slot by type, which the decode has just set.
  r.ops = GamingArmOps(r);
  if (!lib::MatchFilter(r.type, r.vendorId, r.productId, r.subVendorId, r.subProductId, r.modelId))
    return ProbeOutcome::kFailed;

  r.extraBuffer = AllocWorkBuffer(kGamingExtraBuffer);
  r.workBuffer1 = AllocWorkBuffer(kGamingWorkBuffer);
  r.workBuffer2 = AllocWorkBuffer(kGamingWorkBuffer);
  {
    // A device that stops answering half way still registers with what was read.
    const ScopedDeviceHandle h(LendDeviceHandle(frame.device()));
    gaming::ReadGamingBlock(h.get(), r, text);
  }
  // The index is checked after the block read and just before the table lookup; any value above 20
  // becomes 0.
  if (r.sensorIndex > 20) r.sensorIndex = 0;
  TextToField(r.sensorName, names::At(names::GamingArmSensors(), r.sensorIndex));
  if (const KT_WCHAR* model = names::At(names::GamingArmModels(), r.modelId)) {
    // A receiver gets its model wrapped as "Gaming RX[model]" and cut to fit the field; an unknown
    // model leaves the name unchanged.
    if (r.gamingReceiver != 0) {
      WString name = KT_TEXT("Gaming RX[");
      name += model;
      name += KT_TEXT("]");
      CopyTruncated(r.name, name);
    } else {
      TextToField(r.name, model);
    }
  }
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
