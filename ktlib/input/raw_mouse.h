// Raw mouse processing on the raw-input thread: which physical mouse a button came from, the
// lookup of its binding, and the put-back of a blocked button nobody claimed.
#pragma once

#include <cstdint>

#include "input/screen_tools.h"
#include "kt.h"
#include "misc/text.h"

namespace kt::input {

// RI_MOUSE_* button flags as the system defines them (checked against <windows.h> there).
inline constexpr uint16_t kRawLeftDown = 0x0001;
inline constexpr uint16_t kRawLeftUp = 0x0002;
inline constexpr uint16_t kRawRightDown = 0x0004;
inline constexpr uint16_t kRawRightUp = 0x0008;
inline constexpr uint16_t kRawMiddleDown = 0x0010;
inline constexpr uint16_t kRawMiddleUp = 0x0020;
inline constexpr uint16_t kRawButton4Down = 0x0040;
inline constexpr uint16_t kRawButton4Up = 0x0080;
inline constexpr uint16_t kRawButton5Down = 0x0100;
inline constexpr uint16_t kRawButton5Up = 0x0200;
inline constexpr uint16_t kRawWheel = 0x0400;
inline constexpr uint16_t kRawMoveAbsolute = 0x0001;  // in the record's flags

struct RawButtonTransitions {
  uint32_t down = 0;     // bits that went down
  uint32_t changed = 0;  // bits that went down or up
  uint32_t last_bit = 0; // the last transition, in the order left, right, middle, 5th, 4th button
  bool last_down = false;
};
// With the system's buttons swapped the physical left button is bit 2 and the right one bit 1.
RawButtonTransitions TranslateRawButtons(uint16_t button_flags, bool swapped);

// The identity a button event carries.
struct DeviceIdentity {
  uint16_t modelId = 0;
  uint16_t subProductId = 0;
  uint16_t subVendorId = 0;
  uint16_t revision = 0;
  uint32_t vendorId = 0;
  uint32_t productId = 0;
};
// From the device list when a record has this name; else the USB ids of the HID attributes of the
// device opened by name; all zero when it cannot be opened.
DeviceIdentity IdentifyDevice(WStringView device_name);

// The lookup's event: second pressed bits are only the blocked ones, so a button the hook let pass
// (after KT_ClearAllTriggerEvent) is looked up with no down bits.
KT_BUTTON_EVENT_DEF BuildRawButtonEvent(const RawButtonTransitions& t, uint32_t blocked, const DeviceIdentity& id);

// Steps for one raw mouse record of the device named `device_name`.
void ProcessRawMouse(const RawPointerRecord& record, WStringView device_name);

}  // namespace kt::input
