// Probe 2, type 1: AIT receivers, identified by their "QZ" reply to an all-zero command.
#include <array>

#include "core/library_state.h"
#include "device/probes/family_ops.h"
#include "device/probes/probe.h"
#include "device/transport.h"

namespace kt::device::probes {

namespace {
// Used as the delay argument of both feature transfers in this probe, the identify exchange and
// the status exchange.
constexpr uint32_t kAitDelayMs = 30;
}

bool DecodeAitIdentify(std::span<const uint8_t, 9> reply, KT_ITEM_DEF& record) {
  // A reply without the two signature bytes at offsets 1 and 2 is rejected before any field of the
  // record is written.
  if (reply[1] != 0x51 || reply[2] != 0x5A) return false;
  record.revision = reply[3];
  record.infoByte = reply[4];
  record.firmwareBuild = reply[5];
  // Bytes 6 to 8 form a big-endian value: 0x01, 0x02, 0x03 give 0x010203 (66051).
  record.firmwareVersion = (uint32_t{reply[6]} << 16) | (uint32_t{reply[7]} << 8) | reply[8];
  TextToField(record.name, KT_TEXT("AIT RX"));
  // This value stays only if the later status exchange fails or is rejected; otherwise
  // DecodeAitStatus replaces it with the two-bit level.
  record.batteryVoltage = 100.0f;
  return true;
}

bool DecodeAitStatus(std::span<const uint8_t, 9> reply, KT_ITEM_DEF& record) {
  if (reply[1] != 0x49 || reply[2] != 0x52) return false;
  // Only the low two bits count, so the level is 0 to 3; for example 0x07 gives 3, which sets
  // batteryLevel to 2.
  const uint8_t level = reply[3] & 3;
  record.batteryVoltage = static_cast<float>(level);
  record.modelId = reply[4];
  switch (level) {
    case 3: record.batteryLevel = 2; break;
    case 2: record.batteryLevel = 30; break;
    case 0: record.batteryLevel = 90; break;
    default: break;  // level 1 leaves the percentage unknown
  }
  return true;
}

ProbeOutcome ProbeAit(ProbeFrame& frame) {
  const HidCaps& caps = frame.caps();
  // Any interface without these exact caps is turned away before any I/O is done.
  if (caps.usage != 2 || caps.usagePage != 1 || caps.featureReportLength != 9) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  r.type = KT_TYPE_AIT_RX;
  frame.ReadAttributes();
  const FeatureFamily& ait = FeatureFamilyOf(Family::kAit);

  // Both buffers start zeroed, so the command is all zeros and a short reply leaves zeros behind.
  std::array<uint8_t, 9> command{};
  std::array<uint8_t, 9> reply{};
  if (FeatureTransfer(frame.device(), ait, command.data(), reply.data(), kAitDelayMs, 0) != kTransferDone)
    return ProbeOutcome::kNotMine;
  if (!DecodeAitIdentify(reply, r)) return ProbeOutcome::kNotMine;

  std::array<uint8_t, 256> text{};
  // The pairing flag is set whenever string 199 is readable; the name changes only when bit 0 of
  // its first byte is set.
  if (frame.ReadIndexedString(199, text)) {
    r.flags |= KT_FLAG_PLUG_IN_PAIRING;
    if (text[0] & 1) TextToField(r.name, KT_TEXT("AIT RX(插拔對碼)"));
  }
  frame.ReadProductStrings();
  SpreadSleep();

  command = {};
  // Setting byte 4 to 1 makes the second exchange a status query; if it fails, the device still
  // registers with its identify data.
  command[4] = 1;
  reply = {};
  if (FeatureTransfer(frame.device(), ait, command.data(), reply.data(), kAitDelayMs, 0) == kTransferDone)
    DecodeAitStatus(reply, r);
  // This copy comes after the status decode because that decode is what sets modelId.
  r.txTable[0].modelId = r.modelId;
  // AitOps reads revision, so it must run after DecodeAitIdentify has set it.
  r.ops = AitOps(r);
  // A device that the filter rejects gives kFailed rather than kNotMine and is never registered.
  if (!lib::MatchFilter(r.type, r.vendorId, r.productId, r.subVendorId, r.subProductId, r.modelId))
    return ProbeOutcome::kFailed;
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
