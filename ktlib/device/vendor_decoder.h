// The vendor-report decoder: turns the HID reports that devices send on their vendor channel into
// button events for the trigger table, status updates of the listed records (events 6 and 7) and the
// application's event 8.
//
// Runs on the library window thread. It takes the device-list lock only to find and copy the
// sender's record and to write status fields, and calls the trigger table and the application's
// callback with no lock held. The previous-state memories are process-wide and unlocked: only the
// window thread touches them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt.h"
#include "misc/text.h"

namespace kt::device {

// Longest sender name accepted; a longer one ends the decoding.
inline constexpr std::size_t kMaxVendorDeviceName = 1023;

// Report kinds, in the order they are tried.
enum class VendorReportKind : uint8_t { kNone, kA, kB, kC, kD, kE, kF, kG, kH };

// The kind whose signature fits `report` (pure; the report id is byte 0). kNone when no kind fits.
// Only bytes inside the report are read.
VendorReportKind ClassifyVendorReport(const uint8_t* report, std::size_t length);

// Decodes one raw-input HID report from the device named `deviceName`.
void DecodeVendorReport(const uint8_t* report, std::size_t length, WStringView deviceName);

// Where button events go: kt_match_trigger unless a test installs another. Answers the previous.
using ButtonDispatch = bool (*)(KT_BUTTON_EVENT_DEF event);
ButtonDispatch SetButtonDispatch(ButtonDispatch dispatch);

// The ids a type-1 sender that is not registered may carry in its name: "vid_" and "pid_", each
// followed by four hexadecimal digits (letters in any case). False unless both are there.
bool VendorAndProductFromName(WStringView name, uint32_t& vendorId, uint32_t& productId);

// Tests: every previous-state memory back to 0.
void ResetVendorDecoderForTesting();

}  // namespace kt::device
