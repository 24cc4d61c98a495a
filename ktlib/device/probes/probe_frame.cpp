// The frame every family probe runs in.
#include <random>

#include "core/library_state.h"
#include "device/probes/probe.h"
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::probes {

// path_ is a view, so the caller's text must outlive the frame. At most 511 characters are copied
// into the record, and the rest of the field stays zero from the value-initialised record_.
ProbeFrame::ProbeFrame(WStringView path, std::unique_ptr<HidDevice> device, const HidCaps& caps)
    : path_(path), device_(std::move(device)), caps_(caps) {
  const std::size_t n = path.size() < 511 ? path.size() : 511;
  for (std::size_t i = 0; i < n; ++i) record_.path[i] = path[i];
}

bool ProbeFrame::ReadAttributes() {
  HidAttributes a;
  if (!device_ || !device_->GetAttributes(a)) return false;
  record_.vendorId = a.vendorId;
  record_.productId = a.productId;
  return true;
}

void ProbeFrame::ReadProductStrings() {
  if (!device_) return;
  // The product string is read before the manufacturer string. A read that fails leaves its
  // zero-initialised field empty.
  device_->GetString(HidString::kProduct, std::span<KT_WCHAR>(record_.product));
  ReadManufacturerString();
}

void ProbeFrame::ReadManufacturerString() {
  if (device_) device_->GetString(HidString::kManufacturer, std::span<KT_WCHAR>(record_.manufacturer));
}

bool ProbeFrame::ReadIndexedString(uint32_t index, std::span<uint8_t> buffer) {
  // The buffer is zero-filled first, so whatever the reply does not overwrite reads as zero.
  // Decoders such as AsciiToField stop at that zero.
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  return device_ && device_->GetString(HidString::kIndexed, buffer, index);
}

void ProbeFrame::ReadBluetoothName() {
  // The product field is cleared first, so when no friendly name exists it ends empty rather than
  // keeping any earlier product string.
  for (KT_WCHAR& c : record_.product) c = 0;
  const auto name = CurrentHidBackend().BluetoothFriendlyName(record_.address);
  if (name) CopyTruncated(record_.product, *name);
}

unsigned int ProbeFrame::Register(bool keepOpen) {
  // Without keepOpen, resetting device_ closes the handle before registration. With keepOpen, the
  // handle survives Register for a later exchange.
  if (!keepOpen) device_.reset();
  const unsigned int uid = RegisterDevice(record_);
  // A duplicate (or an abandoned registration) leaves the buffers with us.
  if (uid == 0) FreeBuffers();
  return uid;
}

void ProbeFrame::FreeBuffers() {
  FreeWorkBuffer(record_.workBuffer1);
  FreeWorkBuffer(record_.workBuffer2);
  FreeWorkBuffer(record_.extraBuffer);
  record_.workBuffer1 = record_.workBuffer2 = record_.extraBuffer = nullptr;
}

ProbeOutcome RunProbe(const ProbeDef& probe, WStringView path) {
  HidOpenResult opened = OpenHidDevice(path, probe.mode);
  if (opened.status != HidOpenStatus::kOk || !opened.device) return ProbeOutcome::kNotMine;
  // The pre-check applies only when filters exist and the probe names a type. With zero filters,
  // every probe runs.
  if (probe.checkCode != 0 && lib::FilterCount() > 0 && !lib::AnyFilterOfType(probe.checkCode))
    return ProbeOutcome::kNotMine;
  HidCaps caps;
  if (!opened.device->GetCaps(caps)) return ProbeOutcome::kNotMine;
  ProbeFrame frame(path, std::move(opened.device), caps);
  try {
    const ProbeOutcome outcome = probe.run(frame);
    // A claimed record's buffers belong to the registry, or were already freed by Register for a
    // duplicate. Any other outcome frees them here.
    if (outcome != ProbeOutcome::kClaimed) frame.FreeBuffers();
    return outcome;
  } catch (...) {
    // FreeBuffers nulls each pointer after freeing it. Buffers the probe already freed are
    // therefore not freed twice.
    frame.FreeBuffers();
    return ProbeOutcome::kFailed;
  }
}

void ProtocolSleep(uint32_t ms) { TransportSleep(ms); }

void SpreadSleep() {
  thread_local std::minstd_rand random{std::random_device{}()};
  // The delay falls between 10 and 19 ms. Each thread has its own generator, so no lock is needed.
  ProtocolSleep(10 + static_cast<uint32_t>(random() % 10));
}

}  // namespace kt::device::probes
