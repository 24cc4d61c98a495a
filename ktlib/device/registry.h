// The device registry inside the library: the device list, the logic device list (one record per
// logical mouse: the device itself plus each paired transmitter), the container map and the calls
// that probes, discovery, the trigger table and raw input make on them.
//
// Locks (declared in core/library_state.h), outermost first:
//   enumeration lock -> device I/O lock -> device-list lock -> container-map lock
// The trigger lock is taken and released by RegisterDevice before the device-list lock, never with
// it. Functions below say which lock they expect the caller to hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kt.h"
#include "misc/text.h"

namespace kt::device {

// --- Records -------------------------------------------------------------------------------------

// Work buffers of a record: allocate them with this (zero-filled) so the registry can free them.
void* AllocWorkBuffer(std::size_t size);
void FreeWorkBuffer(void* buffer);

// Length of a fixed text field up to its terminator, never past the field.
template <std::size_t N>
std::size_t FieldLength(const KT_WCHAR (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return n;
}
template <std::size_t N>
WStringView FieldView(const KT_WCHAR (&field)[N]) {
  return WStringView(field, FieldLength(field));
}

// --- Registration and removal (they take the locks themselves unless said otherwise) -------------

// Adds a probe's filled record. Answers the unique id given to it, 0 when it was a duplicate (or
// displaced nothing and was not added). Raises events 2/3 for a displaced generic mouse, then 0 and
// 1. Must be called without any registry lock held.
unsigned int RegisterDevice(const KT_ITEM_DEF& record);

// Removes the device with exactly this path, and with `withLogic` every logic record whose path
// matches ignoring case. With `takeLock` false the caller already holds the device-list lock (and
// the events are then raised with it held).
void RemoveDeviceByPath(WStringView path, bool takeLock, bool withLogic);

// The record of the device list that `path` names: the same instance (sibling collections share it)
// or the same container; else, when `uid` is not 0, the record with that unique id. Null when none.
// Caller holds the device-list lock; the pointer is valid only while it does.
KT_ITEM_DEF* FindDeviceByPath(WStringView path, unsigned int uid);

// Empties both lists and frees every buffer they own, raising no event (start of an enumeration).
void ClearDeviceLists();

// --- Lookups for device operations ---------------------------------------------------------------

// Copy of the record with this unique id (device list, then logic list) into `out`. Obeys the
// list-lock switch: takes the device-list lock unless the calling thread has switched it off while
// holding the lock. Answers false (and a zero record) when no record has the uid.
bool CopyRecordByUid(unsigned int uid, KT_ITEM_DEF& out);
// The same over the logic list only.
bool CopyLogicRecordByUid(unsigned int uid, KT_ITEM_DEF& out);

// Pointer into the device list for a family that updates a listed record's fields. Caller holds the
// device-list lock.
KT_ITEM_DEF* FindListedDeviceByUid(unsigned int uid);
KT_ITEM_DEF* FindListedLogicByUid(unsigned int uid);

// Calls `fn(record)` for every record of the device list. Caller holds the device-list lock; `fn`
// must not raise events or take that lock again.
template <typename Fn>
void ForEachListedDevice(Fn&& fn);

// Starts the refresh thread of one device, as KT_RefreshInfo does for each: `op(uid)`, then the
// device record is copied over its logic record and events 6 and 7 follow. Answers false when the
// thread could not be started. Takes no lock.
bool StartRefreshThread(unsigned int uid, KT_OP_REFRESH_INFO op);

// --- Container map -------------------------------------------------------------------------------

// Enters the lower-cased path, and its part before the first "{" (when that is not at the start),
// with the device's container id. Takes the container-map lock.
void EnterContainerId(WStringView path, WStringView containerId);
// Container id of a path (whole, then its part before "{"), or nothing. Takes the container-map lock.
std::optional<WString> LookupContainerId(WStringView path);
void ClearContainerMap();

// --- What registration needs from other parts of the library ------------------------------------

// One merged device mask of the trigger table: the OR of the button masks of every trigger with this
// device key.
struct MergedTriggerMask {
  int modelId;
  int pid;  // compared with subProductId
  int vid;  // compared with subVendorId
  uint32_t usbVid;
  uint32_t usbPid;
  uint32_t mask;
};
// Builds the merged masks under the trigger lock (and updates the blocked-button mask on the way).
// Installed by the trigger table; until then registration programs no mask.
using TriggerMaskSource = std::vector<MergedTriggerMask> (*)();
TriggerMaskSource SetTriggerMaskSource(TriggerMaskSource source);

// Runs a full enumeration and answers the device count. Installed by discovery; without it
// KT_FindAllDevice finds nothing and answers 0.
using FullEnumerator = int (*)();
FullEnumerator SetFullEnumerator(FullEnumerator enumerator);

// Opens a record's path for one device operation (overlapped, read-write) and closes it again.
// Windows: CreateFileW; natively nothing can be opened until a backend is installed.
struct DeviceOpener {
  KT_HANDLE (*open)(const KT_WCHAR* path);
  void (*close)(KT_HANDLE handle);
};
DeviceOpener SetDeviceOpener(DeviceOpener opener);  // {nullptr, nullptr} restores the default
DeviceOpener DefaultDeviceOpener();

// Memory transfers of a PAR 2403 transmitter go through its receiver. Installed by that family;
// without it such a transfer answers 0.
struct TxMemoryRelay {
  int (*read)(const KT_ITEM_DEF& record, unsigned int address, uint8_t* data, unsigned int length);
  int (*write)(const KT_ITEM_DEF& record, unsigned int address, uint8_t* data, unsigned int length);
};
TxMemoryRelay SetTxMemoryRelay(TxMemoryRelay relay);

// --- Tests ---------------------------------------------------------------------------------------

// Registration waits this long before a non-generic device (the device settles after its probe);
// tests and benchmarks shorten it. Default 50 ms.
void SetRegistrationSettleMs(int ms);
// Waits until every refresh thread started by KT_RefreshInfo has finished.
void WaitForRefreshThreads();
// Work buffers allocated and not yet freed.
int LiveWorkBuffersForTesting();
// Empties both lists, the container map and the unique-id counter back to 10.
void ResetRegistryForTesting();

// --- Implementation of the template ---------------------------------------------------------------
std::vector<KT_ITEM_DEF>& ListedDevicesLocked();
template <typename Fn>
void ForEachListedDevice(Fn&& fn) {
  for (KT_ITEM_DEF& r : ListedDevicesLocked()) fn(r);
}

}  // namespace kt::device
