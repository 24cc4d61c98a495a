// Probe 6, types 2, 11, 12, 13: DAR 2801 receivers and Bluetooth devices, identified by the "QB"
// reply to report 5; further queries read the host slot, a text and (for newer models) the name.
#include <array>

#include "core/library_state.h"
#include "device/probes/family_ops.h"
#include "device/probes/name_tables.h"
#include "device/probes/probe.h"
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::probes {

namespace {
constexpr uint32_t kDarDelayMs = 10;
// Two buffers of this size are allocated only for the two EEPROM types, the same types for which
// Dar2801Ops fills the memory slots.
constexpr std::size_t kMemoryWorkBuffer = 16 * 1024;
using Report = std::array<uint8_t, kDar2801Length>;

// Only bytes 3 to 5 of the command are set. The reply is cleared first, so after a failed transfer
// it holds zeros rather than the previous answer.
int Query(HidDevice& device, uint8_t b3, uint8_t b4, uint8_t b5, Report& reply) {
  Report command{};
  command[3] = b3;
  command[4] = b4;
  command[5] = b5;
  reply = {};
  return FeatureTransfer(device, FeatureFamilyOf(Family::kDar2801), command.data(), reply.data(), kDarDelayMs, 0);
}

// Prefix + name, at most 31 characters.
template <std::size_t N>
void PrefixedName(KT_WCHAR (&field)[N], KT_WCHAR prefix, WStringView name) {
  WString text;
  // A zero prefix adds nothing, so the name is copied without one.
  if (prefix != 0) text.push_back(prefix);
  text += name;
  CopyTruncated(field, text);
}
}  // namespace

int Dar2801Type(uint8_t typeBits) {
  // Only the top three bits decide. For example 0xA5 & 0xE0 = 0xA0 matches no case and gives the
  // plain type, as do 0x00, 0x20, 0x60 and 0xE0.
  switch (typeBits & 0xE0) {
    case 0x80: return KT_TYPE_DAR2801_B;
    case 0x40: return KT_TYPE_DAR2801_EEPROM;
    case 0xC0: return KT_TYPE_DAR2801_EEPROM_B;
    default: return KT_TYPE_DAR2801;
  }
}

KT_WCHAR Dar2801NamePrefix(uint8_t sensorIndex) {
  // Any other index returns 0, which PrefixedName treats as no prefix.
  if (sensorIndex == 3 || sensorIndex == 5) return u'L';
  if (sensorIndex == 1 || sensorIndex == 2 || sensorIndex == 4) return u'B';
  return 0;
}

bool DecodeDar2801Identify(std::span<const uint8_t, 21> reply, KT_ITEM_DEF& record) {
  if (reply[1] != 0x51 || reply[2] != 0x42) return false;
  record.sensorIndex = reply[6];
  record.subVendorId = reply[3];
  record.revision = reply[4];
  record.modelId = reply[5];
  // Byte 8 counts steps of 20: a value of 150 gives 3000/1000 = 3.0.
  record.batteryVoltage = static_cast<float>(reply[8] * 20) / 1000.0f;
  record.batteryLevel = reply[10];
  record.pcIndex = reply[16];
  record.pcInfo = reply[17];
  record.type = Dar2801Type(reply[7]);
  // Checksum and build are read for every non-plain type, and for the plain type only from
  // revision 63 on; otherwise they keep what the record already held.
  if (record.type != KT_TYPE_DAR2801 || record.revision > 62) {
    // Little-endian: 0x34 at byte 18 and 0x12 at byte 19 give 0x1234.
    record.checksum = static_cast<uint16_t>(reply[18] | (reply[19] << 8));
    record.buildNumber = reply[20];
  }
  // The address is read backwards from byte 16 down to byte 11, so address[0] is byte 16, the same
  // byte that was stored as pcIndex.
  for (int i = 0; i < 6; ++i) record.address[i] = reply[static_cast<std::size_t>(16 - i)];
  return true;
}

ProbeOutcome ProbeDar2801(ProbeFrame& frame) {
  if (frame.caps().featureReportLength != 21) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  r.type = KT_TYPE_DAR2801;
  HidDevice& device = frame.device();
  // Attributes must be readable for this family, even though its filter match leaves them out.
  if (!frame.ReadAttributes()) return ProbeOutcome::kNotMine;
  Report reply{};
  // Query overwrites reply, so the identify reply must be decoded completely before the buffer is
  // reused.
  if (Query(device, 0, 0, 0, reply) != kTransferDone) return ProbeOutcome::kNotMine;
  if (!DecodeDar2801Identify(reply, r)) return ProbeOutcome::kNotMine;
  // Dar2801Ops chooses its memory slots by type, so it runs after the decode that sets the type.
  r.ops = Dar2801Ops(r);
  // For this family the filter gets 0 for vendor and product and 255 for the sub-product.
  if (!lib::MatchFilter(r.type, 0, 0, r.subVendorId, 255, r.modelId)) return ProbeOutcome::kFailed;

  const KT_WCHAR prefix = Dar2801NamePrefix(r.sensorIndex);
  // An unknown model leaves the name unchanged. A known one gets the sensor prefix, so sensor 3
  // gives 'L' followed by the table name.
  if (const KT_WCHAR* model = names::At(names::Dar2801Models(), r.modelId)) PrefixedName(r.name, prefix, model);
  TextToField(r.sensorName, names::At(names::Dar2801Sensors(), r.sensorIndex));
  frame.ReadBluetoothName();
  if (r.type == KT_TYPE_DAR2801_EEPROM || r.type == KT_TYPE_DAR2801_EEPROM_B) {
    r.workBuffer1 = AllocWorkBuffer(kMemoryWorkBuffer);
    r.workBuffer2 = AllocWorkBuffer(kMemoryWorkBuffer);
  }

  // Host slot and text: a device without them answers with its identification reply.
  if (Query(device, 0x10, 0x0F, 0, reply) == kTransferDone && reply[1] != 0x51 && reply[2] != 0x42) {
    // The host-slot answer replaces the pcIndex taken from the identify reply.
    r.pcIndex = reply[2];
    if (Query(device, 0x10, 0x10, 0, reply) == kTransferDone)
      AsciiToField(r.manufacturer, std::span<const uint8_t>(reply).subspan(2, 18));
    // Only models from 40 up are asked for a name, and the answer counts only if byte 2 echoes the
    // model id; otherwise the table name stays.
    if (r.modelId >= 40 && Query(device, 0x10, 0x10, 0x02, reply) == kTransferDone && reply[2] == r.modelId) {
      KT_WCHAR text[32] = {};
      AsciiToField(text, std::span<const uint8_t>(reply).subspan(3));
      // Sub-vendor 1 gets this name with no prefix.
      PrefixedName(r.name, r.subVendorId == 1 ? KT_WCHAR{0} : prefix, FieldView(text));
    }
  }
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
