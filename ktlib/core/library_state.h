// Library-wide state shared by the device layer and the input engine: the application's event
// callback, its device filters, the settings read without locks, and the locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kt.h"
#include "platform/named_lock.h"

namespace kt::lib {

// --- Locks, in acquisition order (outermost first) ------------------------------------------------
// 1. enumeration lock   recursive; held by a full enumeration from start to end
// 2. device I/O lock    recursive for its holder; serialises refresh walks, pairing, memory
//                       transfers, gaming exchanges, firmware work
// 3. device-list lock   plain; guards both device lists, the unique-id counter, listed records
// 4. container-map lock plain; only ever taken inside the device-list lock, never around it
// 5. transfer lock      named "LOCAL\kt_2801MLIB"; one family's report exchanges
// The trigger lock is never held together with the device-list lock by registration. No lock is
// held while the application's callback runs, except where a caller says so.
std::recursive_mutex& EnumerationLock();
std::recursive_mutex& DeviceIoLock();
std::mutex& DeviceListLock();
std::mutex& ContainerMapLock();
NamedLock& TransferLock();

// The list-lock switch. The trigger table switches it off while it holds the device-list lock and
// calls device operations that look records up by unique id; those lookups then do not lock again.
// Only the thread that switched it off skips the lock; every other thread still waits for it.
void SetListLockSwitch(bool on);
// True when the calling thread must take the device-list lock for a lookup by unique id.
bool ListLookupMustLock();

// --- Event callback -------------------------------------------------------------------------------
void SetEventCallback(KT_EVENT_CALLBACK callback);  // null stops every event
KT_EVENT_CALLBACK EventCallback();
bool HasEventCallback();
// Calls the application's callback, when one is set.
void RaiseEvent(int32_t kind, void* data, void* extra = nullptr, int32_t flags = 0);

// --- Filters ----------------------------------------------------------------------------------------
constexpr int kMaxFilters = 200;
// Copies `count` filters (clamped to 0..200; null copies none).
void SetFilters(const KT_FILTER_DEF* filters, int count);
int FilterCount();
// Copy of filter `i` (0 <= i < FilterCount()).
KT_FILTER_DEF FilterAt(int i);
bool AnyFilterOfType(uint8_t type);
// The probes' accept test; 255 in an identification byte or 0 in a USB id leaves it out.
bool MatchFilter(int type, uint32_t vendorId, uint32_t productId, int subVendorId, int subProductId,
                 int modelId);

// --- Settings read without locks --------------------------------------------------------------------
enum : int {
  kSimpleModeDeviceNotices = 1,
  kSimpleModeAllVendorPages = 2,
  kSimpleModeNoButtonProgramming = 4,
};
int SimpleMode();  // default 3
void SetSimpleModeValue(int bits);

// Restores the defaults: no callback, no filters, simple mode 3, switch on.
void ResetLibraryStateForTesting();

}  // namespace kt::lib
