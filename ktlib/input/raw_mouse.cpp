/*
 * Handles one raw mouse record on the raw-input thread. It skips the library's own injected
 * records and can report the paired device that was used. It feeds wheel turns and motion to the
 * mode steps, and relative motion to slow-down. It then turns the button flags into bit
 * transitions. Only when a button changed does it identify the device, from the device list or
 * else its HID attributes, build an event whose pressed bits are limited to the blocked mask, look
 * up a binding, and re-send a blocked button that no binding claimed.
 */
#include "input/raw_mouse.h"

#include <mutex>

#include "core/library_state.h"
#include "device/hid_backend.h"
#include "device/registry.h"
#include "input/button_swap.h"
#include "input/executor.h"
#include "input/hook_rules.h"
#include "input/inject.h"
#include "input/lifecycle.h"
#include "input/modes.h"
#include "input/scroll_motion.h"
#include "input/slowdown.h"
#include "input/trigger_table.h"

namespace kt::input {

// The table order fixes which transition ends up in last_bit: button 5 is checked before button 4.
// Within one button the up flag is checked after the down flag, so a record with both leaves
// last_down false. Example, unswapped, flags 0x0001|0x0008 (left down, right up): down = 1,
// changed = 3, last_bit = 2, last_down = false.
RawButtonTransitions TranslateRawButtons(uint16_t flags, bool swapped) {
  struct Button {
    uint16_t down_flag;
    uint16_t up_flag;
    uint32_t bit;
  };
  const Button order[] = {
      {kRawLeftDown, kRawLeftUp, swapped ? 2u : 1u},
      {kRawRightDown, kRawRightUp, swapped ? 1u : 2u},
      {kRawMiddleDown, kRawMiddleUp, 4u},
      {kRawButton5Down, kRawButton5Up, 16u},
      {kRawButton4Down, kRawButton4Up, 8u},
  };
  RawButtonTransitions t;
  for (const Button& b : order) {
    if (flags & b.down_flag) {
      t.down |= b.bit;
      t.changed |= b.bit;
      t.last_bit = b.bit;
      t.last_down = true;
    }
    if (flags & b.up_flag) {
      t.changed |= b.bit;
      t.last_bit = b.bit;
      t.last_down = false;
    }
  }
  return t;
}

// The device-list lock covers only the lookup and is released before the HID open below. The open
// fallback fills only vendorId and productId, so the model, sub and revision fields stay 0.
DeviceIdentity IdentifyDevice(WStringView device_name) {
  DeviceIdentity id;
  {
    std::lock_guard lock(lib::DeviceListLock());
    if (const KT_ITEM_DEF* r = device::FindDeviceByPath(device_name, 0)) {
      id.modelId = r->modelId;
      id.subProductId = r->subProductId;
      id.subVendorId = r->subVendorId;
      id.revision = r->revision;
      id.vendorId = r->vendorId;
      id.productId = r->productId;
      return id;
    }
  }
  HidOpenResult opened = OpenHidDevice(OpenableDeviceName(device_name), HidOpenMode::kQuery);
  HidAttributes attributes;
  if (opened.device && opened.device->GetAttributes(attributes)) {
    id.vendorId = attributes.vendorId;
    id.productId = attributes.productId;
  }
  return id;
}

// mouseChanged keeps every transition, but mousePressed keeps only the down bits the hook blocked.
KT_BUTTON_EVENT_DEF BuildRawButtonEvent(const RawButtonTransitions& t, uint32_t blocked, const DeviceIdentity& id) {
  KT_BUTTON_EVENT_DEF ev{};
  ev.mousePressed = t.down & blocked;
  ev.mouseChanged = t.changed;
  ev.modelId = id.modelId;
  ev.subProductId = id.subProductId;
  ev.subVendorId = id.subVendorId;
  ev.revision = id.revision;
  ev.vendorId = id.vendorId;
  ev.productId = id.productId;
  return ev;
}

namespace {

// The id is copied under the device-list lock and the event is raised after the lock is released.
// Only a listed device with a nonzero unique id and a pairing operation is reported.
void NotifyActiveDevice(WStringView device_name) {
  unsigned int uid = 0;
  {
    std::lock_guard lock(lib::DeviceListLock());
    const KT_ITEM_DEF* r = device::FindDeviceByPath(device_name, 0);
    if (r && r->uniqueId != 0 && r->ops.opStartPairing) uid = r->uniqueId;
  }
  if (uid != 0) lib::RaiseEvent(KT_EVENT_ACTIVE_DEVICE, reinterpret_cast<void*>(static_cast<uintptr_t>(uid)));
}

}  // namespace

void ProcessRawMouse(const RawPointerRecord& record, WStringView device_name) {
  // Records carrying the injection marker come from the library's own sends, so the library's
  // output is not processed again.
  if (record.extra == kInjectionMarker) return;
  if (ActiveNotifyOn()) NotifyActiveDevice(device_name);

  if (record.button_flags & kRawWheel) WheelModeStep(record.button_data);
  const bool moved = record.dx != 0 || record.dy != 0;
  if (moved && MotionModeActive()) MotionStep(record.dx, record.dy);

  // The swap setting is read again for every record, so a change to the system setting applies to
  // the next record.
  const RawButtonTransitions t = TranslateRawButtons(record.button_flags, CurrentButtonSwap().Swapped());

  // Absolute-position records are left out because slow-down works on relative counts.
  if (!(record.flags & kRawMoveAbsolute) && SlowdownActive()) SlowdownMotion(record.dx, record.dy);

  // Motion-only and wheel-only records stop here, so they never pay for a device lookup.
  if (t.changed == 0) return;
  const DeviceIdentity id = IdentifyDevice(device_name);
  const uint32_t blocked = BlockedButtonMask();
  const bool handled = kt_match_trigger(BuildRawButtonEvent(t, blocked, id));
  // A blocked button the binding did not claim (another mouse, or a default binding the
  // application left alone) must still click.
  if (!handled && (t.last_bit & blocked)) kt_send_mouse_buttons(t.last_bit, t.last_down ? 1 : 0);
}

}  // namespace kt::input
