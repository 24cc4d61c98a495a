// The trigger table's internal interface: the lookup for device button events, the blocked-button
// mask the mouse hook reads, and the merged device masks that registration programs.
//
// Lock order: the trigger lock is always released before the device-list lock is taken; the two are
// never held together. Functions carried out by kt_match_trigger run under the trigger lock and so
// must not change the table (the lock is not recursive).
#pragma once

#include <cstdint>
#include <vector>

#include "device/registry.h"
#include "kt.h"

// Looks up the binding of the device and button in `event` and carries it out. True when handled
// (the button must not reach the system).
bool kt_match_trigger(KT_BUTTON_EVENT_DEF event);

namespace kt::input {

// The standard buttons bound anywhere: the mouse hook swallows them. Read without locking.
uint32_t BlockedButtonMask();

// Registration's view of the table: one merged mask per device key among the bindings with device
// buttons; every binding's standard buttons are ORed into the blocked-button mask on the way.
std::vector<device::MergedTriggerMask> MergedTriggerMasks();
// Hands MergedTriggerMasks to the registry (done once when the library starts; idempotent).
void InstallTriggerMaskSource();

// Tests and benchmarks.
std::vector<KT_TRIGGER_DEF> TriggerTableSnapshot();
// Empties the table and resets the blocked-button mask and the toggle bit.
void ResetTriggerTableForTesting();

}  // namespace kt::input
