// Probe 1, type 10: the family of 33-byte feature reports that answers report 0 with "..KT".
#include <array>

#include "core/library_state.h"
#include "device/probes/family_ops.h"
#include "device/probes/probe.h"

namespace kt::device::probes {

bool DecodeFeature33Identify(std::span<const uint8_t, 33> reply, KT_ITEM_DEF& record) {
  static constexpr uint8_t kSignature[] = {0x0C, 0x12, 0x03, 0x05, 0x4B, 0x54};
  // The six signature bytes must sit at offsets 1 to 6; any mismatch returns false before the
  // record is touched.
  if (!std::equal(std::begin(kSignature), std::end(kSignature), reply.begin() + 1)) return false;
  record.revision = reply[7];
  record.modelId = reply[8];
  record.subVendorId = reply[9];
  // The name is taken from byte 17 onward, which is the last 16 bytes of the 33-byte report.
  AsciiToField(record.name, reply.subspan(17));
  return true;
}

ProbeOutcome ProbeFeature33(ProbeFrame& frame) {
  if (frame.caps().featureReportLength != 33) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  r.type = KT_TYPE_FEATURE33;
  // The attribute result is not checked, so the probe goes on even if the read fails; the filter
  // below still uses vendorId and productId.
  frame.ReadAttributes();
  std::array<uint8_t, 33> reply{};
  // The zeroed buffer leaves report id 0 in byte 0 for this single Get Feature.
  if (!frame.device().GetFeature(reply)) return ProbeOutcome::kNotMine;
  if (!DecodeFeature33Identify(reply, r)) return ProbeOutcome::kNotMine;
  frame.ReadProductStrings();
  SpreadSleep();
  r.ops = Feature33Ops();
  if (!lib::MatchFilter(r.type, r.vendorId, r.productId, r.subVendorId, r.subProductId, r.modelId))
    return ProbeOutcome::kFailed;
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
