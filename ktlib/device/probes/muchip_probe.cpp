// Probe 9, types 8 and 9: Muchip and Nordic receivers on vendor page 0xFF12, talking through
// output and input reports.
#include <algorithm>
#include <vector>

#include "device/probes/family_ops.h"
#include "device/probes/probe.h"
#include "device/transport.h"

namespace kt::device::probes {

namespace {
// One command as report 1 at the interface's output length; its reply at the input length.
// The reply is padded to the eight bytes the decoding reads, so a short input report reads as zeros.
void Exchange(ProbeFrame& frame, uint8_t command, std::vector<uint8_t>& reply) {
  const HidCaps& caps = frame.caps();
  // The caps test guarantees more than six bytes each way; the buffers never get shorter than eight.
  std::vector<uint8_t> request(std::max<std::size_t>(caps.outputReportLength, 8), 0);
  request[0] = 0x01;
  request[1] = command;
  reply.assign(std::max<std::size_t>(caps.inputReportLength, 8), 0);
  MuchipExchange(frame.device(), request.data(), caps.outputReportLength, reply.data(), caps.inputReportLength, 1);
}
}  // namespace

ProbeOutcome ProbeMuchip(ProbeFrame& frame) {
  const HidCaps& caps = frame.caps();
  if (caps.usagePage != 0xFF12 || caps.inputReportLength <= 6 || caps.outputReportLength <= 6)
    return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  std::vector<uint8_t> reply;
  Exchange(frame, 0x00, reply);
  if (reply[1] != 0x01 && reply[1] != 0x31) return ProbeOutcome::kNotMine;

  Exchange(frame, 0x03, reply);
  r.firmwareBuild = reply[2];
  if (reply[5] == 0x22 && reply[6] == 0x33 && reply[7] == 0x44) {
    r.type = KT_TYPE_MUCHIP;
    r.firmwareVersion = uint32_t{reply[3]} * 256 + reply[4];
    TextToField(r.name, KT_TEXT("Muchip RX"));
  } else {
    r.type = KT_TYPE_NORDIC;
    r.firmwareVersion = (uint32_t{reply[3]} << 16) | (uint32_t{reply[4]} << 8) | reply[5];
    TextToField(r.name, KT_TEXT("Nordic RX"));
  }
  r.ops = MuchipOps(r);
  Exchange(frame, 0x01, reply);
  r.revision = reply[4];
  frame.ReadProductStrings();
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
