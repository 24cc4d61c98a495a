// Probe 11, type 254: any other mouse, unless it is another collection of a device already listed.
#include <mutex>

#include "core/library_state.h"
#include "device/probes/probe.h"
#include "device/registry.h"

namespace kt::device::probes {

namespace {
// Sibling mouse collections of one device are probed at the same time; without this both could
// find nothing listed and both register. Only generic-mouse probes take it, before the registry's
// locks.
std::mutex& GenericMouseLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

ProbeOutcome ProbeGenericMouse(ProbeFrame& frame) {
  const HidCaps& caps = frame.caps();
  if (caps.usage != 2 || caps.usagePage != 1) return ProbeOutcome::kNotMine;
  std::lock_guard<std::mutex> serial(GenericMouseLock());
  {
    std::lock_guard<std::mutex> guard(lib::DeviceListLock());
    if (FindDeviceByPath(frame.path(), 0) != nullptr) return ProbeOutcome::kClaimed;
  }
  KT_ITEM_DEF& r = frame.record();
  r.type = KT_TYPE_GENERIC_MOUSE;
  frame.ReadAttributes();
  TextToField(r.name, KT_TEXT("Mouse"));
  frame.ReadProductStrings();
  if (!lib::MatchFilter(r.type, r.vendorId, r.productId, 255, 255, 255)) return ProbeOutcome::kFailed;
  frame.Register();
  return ProbeOutcome::kClaimed;
}

}  // namespace kt::device::probes
