// Probe 8, type 6: Bluetooth mice on vendor page 0xFF31, answering output report 7 with input
// report 7 ("\x12BT").
#include <vector>

#include "device/probes/family_ops.h"
#include "device/probes/name_tables.h"
#include "device/probes/probe.h"

namespace kt::device::probes {

namespace {
constexpr uint32_t kReplyPauseMs = 2;
constexpr std::size_t kReplyBytes = 20;  // the reply's last field ends at byte 19
}  // namespace

bool DecodeBtFf31Reply(std::span<const uint8_t> reply, KT_ITEM_DEF& r) {
  // The size check runs first, so the address read at bytes 14 to 19 never goes past the end; a
  // short input report counts as not this family.
  if (reply.size() < kReplyBytes || reply[1] != 0x12 || reply[2] != 0x42 || reply[3] != 0x54) return false;
  for (std::size_t i = 0; i < 6; ++i) r.address[i] = reply[14 + i];
  // The byte pair is scaled by 255 rather than 256: byte 12 = 0xE8 and byte 13 = 0x03 give
  // 3*255+232 = 997, so the voltage is 0.997.
  r.batteryVoltage = static_cast<float>(reply[13] * 255 + reply[12]) / 1000.0f;
  r.sensorIndex = reply[7];
  r.revision = reply[4];
  r.modelId = reply[5];
  TextToField(r.name, names::At(names::BtFf31Models(), r.modelId));
  TextToField(r.sensorName, names::At(names::BtFf31Sensors(), r.sensorIndex));
  return true;
}

ProbeOutcome ProbeBtFf31(ProbeFrame& frame) {
  const HidCaps& caps = frame.caps();
  // The output report must be longer than 30 bytes; the request below is built at exactly that
  // length.
  if (caps.usagePage != 0xFF31 || caps.outputReportLength <= 30) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  r.type = KT_TYPE_BT_FF31;
  std::vector<uint8_t> request(caps.outputReportLength, 0);
  // Report id 7 goes in byte 0 of both the request and the reply buffer.
  request[0] = 7;
  if (!frame.device().SetOutputReport(request)) return ProbeOutcome::kNotMine;
  ProtocolSleep(kReplyPauseMs);
  std::vector<uint8_t> reply(caps.inputReportLength, 0);
  // A zero input length would leave no byte to hold the report id.
  if (reply.empty()) return ProbeOutcome::kNotMine;
  reply[0] = 7;
  if (!frame.device().GetInputReport(reply)) return ProbeOutcome::kNotMine;
  if (!DecodeBtFf31Reply(reply, r)) return ProbeOutcome::kNotMine;
  frame.ReadBluetoothName();
  frame.ReadManufacturerString();
  r.ops = BtFf31Ops();
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
