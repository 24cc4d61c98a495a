// Probe 3, type 7: Mosart receivers, known by their vendor ids; the "QX4" kind answers feature
// report 1 with its name, the other kind is told apart by indexed string 148.
#include <array>

#include "device/probes/family_ops.h"
#include "device/probes/probe.h"

namespace kt::device::probes {

namespace {
// This pause follows the Set Feature and comes before and after each product-string read.
constexpr uint32_t kMosartSettleMs = 50;

bool MosartIds(uint32_t vendorId, uint32_t productId) {
  // Vendor 0x062A counts only with a product id whose high byte is 0x41, such as 0x410C; vendor
  // 0x056E counts with any product id.
  return (vendorId == 0x062A && (productId >> 8) == 0x41) || vendorId == 0x056E;
}
}  // namespace

ProbeOutcome ProbeMosart(ProbeFrame& frame) {
  const HidCaps& caps = frame.caps();
  if (caps.usage != 2 || caps.usagePage != 1) return ProbeOutcome::kNotMine;
  KT_ITEM_DEF& r = frame.record();
  r.type = KT_TYPE_MOSART;
  // The ids come from the attribute read, so a failed read rejects the device before any report is
  // sent.
  if (!frame.ReadAttributes() || !MosartIds(r.vendorId, r.productId)) return ProbeOutcome::kNotMine;

  std::array<uint8_t, 9> report{};
  report[0] = 1;
  // Once the ids have matched, any failure returns kFailed instead of kNotMine.
  if (!frame.device().SetFeature(report)) return ProbeOutcome::kFailed;
  ProtocolSleep(kMosartSettleMs);
  // The buffer is cleared and its report id written again, so bytes left from the Set cannot pass
  // the signature test.
  report = {};
  report[0] = 1;
  if (!frame.device().GetFeature(report)) return ProbeOutcome::kFailed;

  // This kind is registered without an ops table; only the other branch sets r.ops.
  if (report[2] == 'Q' && report[3] == 'X' && report[4] == '4') {
    TextToField(r.name, KT_TEXT("Mosart Win8"));
    r.revision = report[5];
    ProtocolSleep(kMosartSettleMs);
    frame.device().GetString(HidString::kProduct, std::span<KT_WCHAR>(r.product));
    ProtocolSleep(kMosartSettleMs);
  } else {
    TextToField(r.name, KT_TEXT("Mosart"));
    std::array<uint8_t, 128> text{};
    const bool readable = frame.ReadIndexedString(148, text);
    // If string 148 is readable, it must begin 0x32 0x33 0x00; if it is not, only product id
    // 0x410C is accepted.
    const bool accepted = readable ? (text[0] == 0x32 && text[1] == 0x33 && text[2] == 0x00) : r.productId == 0x410C;
    if (!accepted) return ProbeOutcome::kFailed;
    ProtocolSleep(kMosartSettleMs);
    frame.device().GetString(HidString::kProduct, std::span<KT_WCHAR>(r.product));
    ProtocolSleep(kMosartSettleMs);
    frame.ReadManufacturerString();
    // When the string could not be read, text stays zeroed, so the revision is 0.
    r.revision = text[3];
    r.ops = MosartOps();
  }
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
