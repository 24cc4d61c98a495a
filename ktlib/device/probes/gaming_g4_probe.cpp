// Probe 5, type 5: the gaming G4 family, identified by indexed string 199 ("QRG"); after
// registration the device is told its number.
#include <array>
#include <vector>

#include "device/gaming/gaming_io.h"
#include "device/probes/family_ops.h"
#include "device/probes/name_tables.h"
#include "device/probes/probe.h"
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::probes {

namespace {
constexpr std::size_t kGamingWorkBuffer = 64 * 1024;
constexpr std::size_t kGamingExtraBuffer = 256;
constexpr uint32_t kNumberPauseMs = 2;
// A device that never echoes its number must not hold the probe thread for ever.
constexpr int kNumberRounds = 50;

// Sends the device's number until it reads it back.
void TellNumber(HidDevice& device, unsigned int uid) {
  const auto n = static_cast<uint8_t>(uid / 10);
  const FeatureFamily& g4 = FeatureFamilyOf(Family::kGamingG4);
  for (int round = 0; n != 0 && round < kNumberRounds; ++round) {
    std::array<uint8_t, kGamingG4Length> command{0, 0x00, 0x01, n, 0x00, 0x00, 0x00, 0x12, 0};
    std::array<uint8_t, kGamingG4Length> reply{};
    if (FeatureTransfer(device, g4, command.data(), reply.data(), 0, kSendOnly) == kTransferFailed) return;
    ProtocolSleep(kNumberPauseMs);
    command = {0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0};
    const int result = FeatureTransfer(device, g4, command.data(), reply.data(), 0, 0);
    if (result == kTransferFailed) return;
    if (result == kTransferDone && reply[7] == n) return;
    ProtocolSleep(kNumberPauseMs);
  }
}
}  // namespace

ProbeOutcome ProbeGamingG4(ProbeFrame& frame) {
  const HidCaps& caps = frame.caps();
  if (caps.featureReportLength != 9 || caps.usage != 2 || caps.usagePage != 1) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  r.type = KT_TYPE_GAMING_G4;
  std::vector<uint8_t> text(1024);
  if (!frame.ReadIndexedString(199, text)) return ProbeOutcome::kNotMine;
  if (text[2] != 'Q' || text[3] != 'R' || text[4] != 'G') return ProbeOutcome::kNotMine;
  r.revision = text[5];
  r.sensorIndex = text[6];
  if (r.revision > 27 && frame.ReadIndexedString(198, text)) {
    r.modelId = text[0];
    r.subVendorId = text[1];
    r.subProductId = text[2];
  }
  r.extraBuffer = AllocWorkBuffer(kGamingExtraBuffer);
  r.workBuffer1 = AllocWorkBuffer(kGamingWorkBuffer);
  r.workBuffer2 = AllocWorkBuffer(kGamingWorkBuffer);
  {
    // A device that stops answering half way still registers with what was read.
    const ScopedDeviceHandle h(LendDeviceHandle(frame.device()));
    gaming::ReadGamingBlock(h.get(), r, {});
  }
  if (r.sensorIndex > 16) r.sensorIndex = 0;
  TextToField(r.sensorName, names::At(names::GamingG4Sensors(), r.sensorIndex));
  if (const KT_WCHAR* model = names::At(names::GamingG4Models(), r.modelId)) TextToField(r.name, model);
  frame.ReadAttributes();
  frame.ReadProductStrings();
  r.ops = GamingG4Ops();
  const unsigned int uid = frame.Register(/*keepOpen=*/true);
  if (uid != 0) TellNumber(frame.device(), uid);
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
