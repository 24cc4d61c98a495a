// Probe 10, type 250: the keyboard receiver known only by its serial number string.
#include <array>
#include <cstring>

#include "device/probes/probe.h"

namespace kt::device::probes {

namespace {
constexpr char kSerial[] = "QZX-RT418NM";
}

ProbeOutcome ProbeSerialReceiver(ProbeFrame& frame) {
  if (frame.caps().outputReportLength != 32) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  r.type = KT_TYPE_SERIAL_KEYBOARD_RX;
  std::array<uint8_t, 32> serial{};
  if (!frame.device().GetString(HidString::kSerialNumber, serial)) return ProbeOutcome::kNotMine;
  // UTF-16LE, terminated when it fits: exactly the eleven characters and then a zero unit.
  constexpr std::size_t kLength = sizeof kSerial - 1;
  for (std::size_t i = 0; i < kLength; ++i)
    if (serial[2 * i] != static_cast<uint8_t>(kSerial[i]) || serial[2 * i + 1] != 0) return ProbeOutcome::kNotMine;
  if (serial[2 * kLength] != 0 || serial[2 * kLength + 1] != 0) return ProbeOutcome::kNotMine;
  frame.ReadAttributes();
  frame.ReadProductStrings();
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
