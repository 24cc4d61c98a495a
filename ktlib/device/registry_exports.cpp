// The exported queries and device operations: each looks the record up by unique id (a copy, so no
// pointer into a list outlives the lock) and calls the slot of its operation table.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/library_state.h"
#include "device/registry.h"
#include "misc/background_thread.h"

namespace kt::device {

// Answers the enumerator installed through SetFullEnumerator. KT_FindAllDevice reads it once per
// call, so the enumeration it starts keeps that function even if another one is installed later.
FullEnumerator CurrentFullEnumerator();

namespace {

// Installed opener and relay slots, each swapped on its own with exchange. A null open or close
// slot falls back to DefaultDeviceOpener at the time of each operation, so storing nulls brings
// back the default.
std::atomic<KT_HANDLE (*)(const KT_WCHAR*)> g_open{nullptr};
std::atomic<void (*)(KT_HANDLE)> g_close{nullptr};
std::atomic<int (*)(const KT_ITEM_DEF&, unsigned int, uint8_t*, unsigned int)> g_relay_read{nullptr};
std::atomic<int (*)(const KT_ITEM_DEF&, unsigned int, uint8_t*, unsigned int)> g_relay_write{nullptr};

// Answers null when neither an installed nor a default open function exists. Every caller turns a
// null handle into a 0 result before it calls the operation slot.
KT_HANDLE OpenForOperation(const KT_ITEM_DEF& r) {
  auto open = g_open.load();
  if (!open) open = DefaultDeviceOpener().open;
  return open ? open(r.path) : nullptr;
}
// A null handle is skipped, so a failed open is never closed.
void CloseAfterOperation(KT_HANDLE h) {
  auto close = g_close.load();
  if (!close) close = DefaultDeviceOpener().close;
  if (close && h) close(h);
}

// Refresh threads are detached; the count lets tests (and an orderly shutdown) wait for them.
struct RefreshThreads {
  std::mutex lock;
  std::condition_variable idle;
  // Counts threads announced by StartRefreshThread that have not finished. The count is raised
  // before the thread starts, so WaitForRefreshThreads cannot see 0 while a thread is about to
  // run.
  int running = 0;
};
// A function-local static, so the lambdas in StartRefreshThread can hold a reference to it for as
// long as their threads run.
RefreshThreads& Refresh() {
  static RefreshThreads r;
  return r;
}

// Runs on the refresh thread. The operation runs first, and only then is the device-list lock
// taken. For a record that is not a transmitter (txIndex 0), the device record is written over the
// logic record with the same uid, so the logic copy taken just after already holds the refreshed
// fields. Both events are raised from local copies after the lock is released.
void RefreshOne(unsigned int uid, KT_OP_REFRESH_INFO op) {
  op(uid);
  KT_ITEM_DEF device{};
  KT_ITEM_DEF logic{};
  bool has_device = false;
  bool has_logic = false;
  {
    std::lock_guard<std::mutex> guard(lib::DeviceListLock());
    if (KT_ITEM_DEF* d = FindListedDeviceByUid(uid)) {
      device = *d;
      has_device = true;
      if (d->txIndex == 0)
        if (KT_ITEM_DEF* l = FindListedLogicByUid(uid)) *l = *d;
    }
    if (KT_ITEM_DEF* l = FindListedLogicByUid(uid)) {
      logic = *l;
      has_logic = true;
    }
  }
  // The device event is raised even when the uid has left the list in the meantime, with a null
  // record. The logic event is raised only when a logic record was found.
  lib::RaiseEvent(KT_EVENT_DEVICE_CHANGED, has_device ? &device : nullptr);
  if (has_logic) lib::RaiseEvent(KT_EVENT_LOGIC_DEVICE_CHANGED, &logic);
}

// An index past the end yields a zero record instead of failing. For example, index 3 on a list of
// 3 answers KT_ITEM_DEF{}.
KT_ITEM_DEF CopyAt(const std::vector<KT_ITEM_DEF>& list, unsigned int index) {
  return index < list.size() ? list[index] : KT_ITEM_DEF{};
}

}  // namespace

std::vector<KT_ITEM_DEF>& ListedLogicLocked();

// Answers the pair that was installed before, which holds nulls when the default was in use.
DeviceOpener SetDeviceOpener(DeviceOpener opener) {
  DeviceOpener previous{g_open.exchange(opener.open), g_close.exchange(opener.close)};
  return previous;
}

TxMemoryRelay SetTxMemoryRelay(TxMemoryRelay relay) {
  TxMemoryRelay previous{g_relay_read.exchange(relay.read), g_relay_write.exchange(relay.write)};
  return previous;
}

// The counter is raised before the thread starts and lowered again when StartBackgroundThread
// throws, so waiters are never left waiting for a thread that did not start. The thread lowers it
// itself when it finishes and wakes the waiters at 0.
bool StartRefreshThread(unsigned int uid, KT_OP_REFRESH_INFO op) {
  if (!op) return false;
  RefreshThreads& threads = Refresh();
  {
    std::lock_guard<std::mutex> g(threads.lock);
    ++threads.running;
  }
  try {
    StartBackgroundThread([uid, op, &threads] {
      RefreshOne(uid, op);
      std::lock_guard<std::mutex> g(threads.lock);
      if (--threads.running == 0) threads.idle.notify_all();
    });
    return true;
  } catch (...) {
    std::lock_guard<std::mutex> g(threads.lock);
    if (--threads.running == 0) threads.idle.notify_all();
    return false;
  }
}

// Returns at once when no refresh thread is running. Otherwise it sleeps until the last thread to
// finish brings the count to 0.
void WaitForRefreshThreads() {
  RefreshThreads& r = Refresh();
  std::unique_lock<std::mutex> guard(r.lock);
  r.idle.wait(guard, [&] { return r.running == 0; });
}

// DefaultDeviceOpener: device/transport.cpp (portable build) and device/win/device_open_win.cpp.

}  // namespace kt::device

using namespace kt;
using namespace kt::device;

// With an event callback registered, the enumeration runs on a background thread and the call
// answers 0 at once, because the devices arrive as events. Without a callback it runs on the
// caller's thread and answers the count. A thread that cannot be started also answers 0.
int KT_FindAllDevice() {
  FullEnumerator enumerate = CurrentFullEnumerator();
  if (!enumerate) return 0;
  if (lib::HasEventCallback()) {
    try {
      StartBackgroundThread([enumerate] { enumerate(); });
    } catch (...) {
      return 0;
    }
    return 0;
  }
  return enumerate();
}

// Takes the device I/O lock and then the device-list lock, in the documented order, while it walks
// the list. Each started thread takes the device-list lock itself, so its list update waits until
// this walk ends. Records with no refresh slot or with a long operation flagged are skipped, and
// the result of starting a thread is ignored.
void KT_RefreshInfo() {
  std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
  std::lock_guard<std::mutex> list(lib::DeviceListLock());
  ForEachListedDevice([&](KT_ITEM_DEF& r) {
    if (!r.ops.opRefreshInfo || (r.flags & KT_FLAG_LONG_OPERATION) != 0) return;
    StartRefreshThread(r.uniqueId, r.ops.opRefreshInfo);
  });
}

int KT_GetDeviceCount() {
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  return static_cast<int>(ListedDevicesLocked().size());
}

KT_ITEM_DEF KT_GetDeviceInfoByIndex(unsigned int index) {
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  return CopyAt(ListedDevicesLocked(), index);
}

// A uid of 0 turns off the unique-id fallback, so only the path is matched.
KT_ITEM_DEF KT_GetDeviceInfoByPath(const KT_WCHAR* path) {
  if (!path) return KT_ITEM_DEF{};
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  const KT_ITEM_DEF* r = FindDeviceByPath(WStringView(path), 0);
  return r ? *r : KT_ITEM_DEF{};
}

// CopyRecordByUid leaves a zero record in out on a miss, so an unknown uid answers a zero record.
KT_ITEM_DEF KT_GetDeviceInfoByUinqueID(unsigned int uid) {
  KT_ITEM_DEF out;
  CopyRecordByUid(uid, out);
  return out;
}

int KT_GetDeviceLogicCount() {
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  return static_cast<int>(ListedLogicLocked().size());
}

KT_ITEM_DEF KT_GetDeviceLogicInfoByIndex(unsigned int index) {
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  return CopyAt(ListedLogicLocked(), index);
}

KT_ITEM_DEF KT_GetDeviceLogicInfoByUinqueID(unsigned int uid) {
  KT_ITEM_DEF out;
  CopyLogicRecordByUid(uid, out);
  return out;
}

// Answers 0 for an unknown uid or a missing slot. The slot runs under the recursive device I/O
// lock, so a slot that takes that lock again on this thread does not block.
int KT_RemoveTx(unsigned int uid) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r) || !r.ops.opRemoveTx) return 0;
  std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
  r.ops.opRemoveTx(uid);
  return 1;
}

// Like the two setters after it, this answers 256 for an unknown uid or a missing slot and 1
// otherwise; the slot's own outcome is not reported. None of the three takes the device I/O lock.
int KT_SetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r) || !r.ops.opSetButtonMask) return 256;
  r.ops.opSetButtonMask(uid, mask, b, c, model);
  return 1;
}

int KT_SetDeviceState(unsigned int uid, unsigned int state) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r) || !r.ops.opSetDeviceState) return 256;
  r.ops.opSetDeviceState(uid, state);
  return 1;
}

int KT_SetTempDPI(unsigned int uid, unsigned char a, unsigned char b) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r) || !r.ops.opSetTempDPI) return 256;
  r.ops.opSetTempDPI(uid, a, b);
  return 1;
}

namespace {
// A transmitter is only addressed while it is connected to its receiver.
bool TransmitterReachable(const KT_ITEM_DEF& r) {
  // txIndex 0 is the device itself. Indexes 1 to 5 name txTable entries that are addressed only
  // while marked connected, and any index above 5 is never reachable.
  return r.txIndex == 0 || (r.txIndex <= 5 && r.txTable[r.txIndex].connected != 0);
}
}  // namespace

int KT_SetPCIndex(unsigned int uid, unsigned int index) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r) || !r.ops.opSetPCIndex) return 0;
  // An unreachable transmitter is skipped without notice, and the call still answers 1.
  if (TransmitterReachable(r)) r.ops.opSetPCIndex(uid, index);
  return 1;
}

int KT_LedFlashOn(unsigned int uid, unsigned int a, unsigned int b) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r) || !r.ops.opLedFlashOn) return 0;
  if (TransmitterReachable(r)) r.ops.opLedFlashOn(uid, a, b);
  return 1;
}

int KT_GetPCIndex(unsigned int uid, unsigned char* index) {
  KT_ITEM_DEF r;
  // Only DAR 2801 records are answered. Any other type answers 0 and leaves *index untouched.
  if (!index || !CopyRecordByUid(uid, r) || r.type != KT_TYPE_DAR2801) return 0;
  *index = r.pcIndex;
  return 1;
}

int KT_GetPCIndex(const unsigned char* address, unsigned char* index) {
  if (!address || !index) return 0;
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  // The first DAR 2801 record whose 6-byte address matches answers. Other types are skipped even
  // when their address matches.
  for (const KT_ITEM_DEF& r : ListedDevicesLocked()) {
    if (r.type != KT_TYPE_DAR2801) continue;
    bool same = true;
    for (int i = 0; i < 6; ++i) same = same && r.address[i] == address[i];
    if (!same) continue;
    *index = r.pcIndex;
    return 1;
  }
  return 0;
}

int KT_SetRFTestMode(unsigned int uid, int mode, unsigned char channel) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r) || !r.ops.opSetRFTestMode) return 0;
  // The record's path is opened just for this operation and closed afterwards. A failed open
  // answers 0 without calling the slot.
  KT_HANDLE h = OpenForOperation(r);
  if (!h) return 0;
  r.ops.opSetRFTestMode(h, mode, channel);
  CloseAfterOperation(h);
  return 1;
}

int KT_StartPairing(unsigned int uid, unsigned char timeout, int flag) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r) || !r.ops.opStartPairing) return 0;
  KT_HANDLE h = OpenForOperation(r);
  if (!h) return 0;
  // For AIT receivers above revision 26 the timeout is halved into 7 bits. For example, 60 becomes
  // 30, while 1 becomes 0 and the next line turns that into the default 30.
  if (r.type == KT_TYPE_AIT_RX && r.revision > 26) timeout = static_cast<unsigned char>((timeout >> 1) & 0x7F);
  if (timeout == 0) timeout = 30;
  {
    std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
    r.ops.opStartPairing(h, timeout, flag);
  }
  CloseAfterOperation(h);
  return 1;
}

namespace {
// Reads and writes share one path. An unknown uid or a missing slot answers 256. A PAR 2403
// transmitter (txIndex above 0) goes to the installed relay, or answers 0 when none is installed,
// even though the slot was checked first. Otherwise the slot runs on a freshly opened handle under
// the device I/O lock, with the record's work buffers, and its result is answered.
int MemoryTransfer(unsigned int uid, unsigned int address, unsigned char* data, unsigned int length, bool write) {
  KT_ITEM_DEF r;
  if (!CopyRecordByUid(uid, r)) return 256;
  const KT_OP_EEPROM op = write ? r.ops.opWriteEEPROM : r.ops.opReadEEPROM;
  if (!op) return 256;
  if ((r.type == KT_TYPE_PAR2403_RX || r.type == KT_TYPE_PAR2403_RX_B) && r.txIndex > 0) {
    auto relay = write ? g_relay_write.load() : g_relay_read.load();
    return relay ? relay(r, address, data, length) : 0;
  }
  KT_HANDLE h = OpenForOperation(r);
  if (!h) return 0;
  int result;
  {
    std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
    result = op(h, address, data, length, r.workBuffer1, r.workBuffer2);
  }
  CloseAfterOperation(h);
  return result;
}
}  // namespace

int KT_ReadEEPROM(unsigned int uid, unsigned int address, unsigned char* data, unsigned int length) {
  return MemoryTransfer(uid, address, data, length, false);
}

int KT_WriteEEPROM(unsigned int uid, unsigned int address, unsigned char* data, unsigned int length) {
  return MemoryTransfer(uid, address, data, length, true);
}
