// The device registry: both lists, registration with its duplicate and displacement rules, removal,
// lookup by path and the container map. Lock order in core/library_state.h.
#include "device/registry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>

#include "core/library_state.h"

namespace kt::device {

namespace {

// Unique ids step by 10 from 10. For example, the first device gets 10 and its logic records get
// 10 to 15, so the next device starts at 20 without any overlap.
struct Lists {
  std::vector<KT_ITEM_DEF> devices;  // registration order
  std::vector<KT_ITEM_DEF> logic;
  unsigned int counter = 10;
};
// This is a function-local static, built on first use, so it does not depend on the order in which
// globals are initialised.
Lists& L() {
  static Lists l;
  return l;
}

// Keys are lower-cased paths. EnterContainerId also stores the part before the first '{', which
// gives a second key for the same container.
std::unordered_map<WString, WString>& ContainerMap() {
  static std::unordered_map<WString, WString> m;
  return m;
}

std::atomic<TriggerMaskSource> g_mask_source{nullptr};
std::atomic<FullEnumerator> g_enumerator{nullptr};
// The settle delay defaults to 50 ms before each non-generic registration.
std::atomic<int> g_settle_ms{50};

// This sentinel container id marks "none found" in FindDeviceByPath.
const KT_WCHAR kNotFound[] = {'_', 'N', 'O', 'T', '_', 'F', 'O', 'U', 'N', 'D', '_', 0};

WString Lower(WStringView s) {
  WString out(s);
  for (KT_WCHAR& c : out) c = AsciiLower(c);
  return out;
}

// Only ASCII letters are folded, through AsciiLower. Strings of different lengths never match.
bool EqualsIgnoringAsciiCase(WStringView a, WStringView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Caller holds the container-map lock. `lower` is already lower-cased.
const WString* LookupContainerLocked(const WString& lower) {
  auto& map = ContainerMap();
  auto it = map.find(lower);
  // The exact key is tried first. Otherwise the text before the first '{' is tried, so "abc{x}"
  // resolves through "abc" when only that prefix was stored.
  if (it != map.end()) return &it->second;
  const std::size_t brace = lower.find(KT_WCHAR('{'));
  if (brace != WString::npos) {
    it = map.find(lower.substr(0, brace));
    if (it != map.end()) return &it->second;
  }
  return nullptr;
}

template <std::size_t N>
void Terminate(KT_WCHAR (&field)[N]) {
  field[N - 1] = 0;
}

// Forcing the last element of each field to zero means readers always stop inside the field, even
// when the input filled it completely.
void TerminateTextFields(KT_ITEM_DEF& r) {
  Terminate(r.path);
  Terminate(r.name);
  Terminate(r.sensorName);
  Terminate(r.product);
  Terminate(r.manufacturer);
}

void FreeOwnedBuffers(KT_ITEM_DEF& r) {
  FreeWorkBuffer(r.workBuffer1);
  FreeWorkBuffer(r.workBuffer2);
  FreeWorkBuffer(r.extraBuffer);
  // The pointers are nulled so that a later free of the same record is a no-op, because
  // FreeWorkBuffer ignores null.
  r.workBuffer1 = r.workBuffer2 = r.extraBuffer = nullptr;
}

// A transmitter logic record owns the two work buffers made for it; its extra buffer is the
// receiver's and goes with the receiver.
void FreeTransmitterBuffers(KT_ITEM_DEF& r) {
  FreeWorkBuffer(r.workBuffer1);
  FreeWorkBuffer(r.workBuffer2);
  r.workBuffer1 = r.workBuffer2 = nullptr;
}

struct Removed {
  bool hasDevice = false;
  KT_ITEM_DEF device{};
  std::vector<KT_ITEM_DEF> logic;
};

// Caller holds the device-list lock.
Removed RemoveLocked(WStringView path, bool withLogic) {
  Removed out;
  Lists& l = L();
  // Devices are matched by exact, case-sensitive path. Logic records are matched by path ignoring
  // ASCII case.
  auto it = std::find_if(l.devices.begin(), l.devices.end(),
                         [&](const KT_ITEM_DEF& r) { return FieldView(r.path) == path; });
  if (it != l.devices.end()) {
    out.hasDevice = true;
    out.device = *it;
    l.devices.erase(it);
  }
  if (withLogic) {
    // Compacts the kept records toward the front in place, then erases the tail. Removed records
    // are collected in their original order.
    auto keep = l.logic.begin();
    for (auto cur = l.logic.begin(); cur != l.logic.end(); ++cur) {
      if (EqualsIgnoringAsciiCase(FieldView(cur->path), path))
        out.logic.push_back(*cur);
      else
        *keep++ = *cur;
    }
    l.logic.erase(keep, l.logic.end());
  }
  return out;
}

// Events 2 and 3, then the buffers: freed after the events so that no event carries a pointer to
// freed memory. Each buffer is freed exactly once: the device's by the device record, a
// transmitter's work buffers by its logic record.
void FinishRemoval(Removed& removed) {
  if (removed.hasDevice) lib::RaiseEvent(KT_EVENT_DEVICE_REMOVED, &removed.device);
  for (KT_ITEM_DEF& r : removed.logic) {
    lib::RaiseEvent(KT_EVENT_LOGIC_DEVICE_REMOVED, &r);
    // A slot-0 logic record is a copy of the device record and holds the same buffer pointers.
    // Only the device record frees them, which keeps every buffer freed once.
    if (r.txIndex != 0) FreeTransmitterBuffers(r);
  }
  if (removed.hasDevice) FreeOwnedBuffers(removed.device);
}

bool KeyMatches(const MergedTriggerMask& m, const KT_ITEM_DEF& r, int modelId) {
  // All five keys must match: the model id, the sub product and vendor ids, and the USB vendor and
  // product ids.
  return m.modelId == modelId && m.pid == r.subProductId && m.vid == r.subVendorId && m.usbVid == r.vendorId &&
         m.usbPid == r.productId;
}

void FormatTxName(KT_ITEM_DEF& r) {
  char text[8];
  // txIndex runs from 1 to 5 here. For example, 3 gives "TX3", which fits the 8-byte buffer.
  std::snprintf(text, sizeof(text), "TX%d", static_cast<int>(r.txIndex));
  CopyTruncated(r.name, Widen(text));
}

}  // namespace

namespace {
std::atomic<int> g_live_buffers{0};
}

void* AllocWorkBuffer(std::size_t size) {
  // calloc zeroes the memory. The counter counts only successful allocations, and FreeWorkBuffer
  // decrements it only for non-null pointers.
  void* p = std::calloc(1, size);
  if (p) ++g_live_buffers;
  return p;
}
void FreeWorkBuffer(void* buffer) {
  if (!buffer) return;
  --g_live_buffers;
  std::free(buffer);
}
int LiveWorkBuffersForTesting() { return g_live_buffers.load(); }

std::vector<KT_ITEM_DEF>& ListedDevicesLocked() { return L().devices; }

TriggerMaskSource SetTriggerMaskSource(TriggerMaskSource source) { return g_mask_source.exchange(source); }
FullEnumerator SetFullEnumerator(FullEnumerator enumerator) { return g_enumerator.exchange(enumerator); }
FullEnumerator CurrentFullEnumerator() { return g_enumerator.load(); }
void SetRegistrationSettleMs(int ms) { g_settle_ms.store(ms); }

namespace {
unsigned int RegisterDeviceOrThrow(const KT_ITEM_DEF& input) {
  // Works on a copy, so the caller's record is untouched. The uniqueId is cleared until one is
  // assigned below.
  KT_ITEM_DEF rec = input;
  TerminateTextFields(rec);
  rec.uniqueId = 0;

  if (rec.type != KT_TYPE_GENERIC_MOUSE) {
    const int ms = g_settle_ms.load();
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // The trigger table takes and releases its own lock here, before the device-list lock.
  std::vector<MergedTriggerMask> merged;
  if (TriggerMaskSource source = g_mask_source.load()) merged = source();

  bool added = false;
  Removed displaced;
  std::vector<KT_ITEM_DEF> created;  // logic records, slot order
  {
    std::lock_guard<std::mutex> list_guard(lib::DeviceListLock());
    Lists& l = L();
    const WStringView path = FieldView(rec.path);
    bool duplicate = false;
    bool displace = false;
    WString displace_path;
    {
      // The container-map lock is taken inside the device-list lock, never the other way round.
      std::lock_guard<std::mutex> map_guard(lib::ContainerMapLock());
      const WString* cid = LookupContainerLocked(Lower(path));
      if (cid) {
        for (const KT_ITEM_DEF& d : l.devices) {
          const bool generic = d.type == KT_TYPE_GENERIC_MOUSE;
          // A generic mouse is compared only against family devices, and a family device only
          // against generic mice. A generic mouse sharing a container with a family device becomes
          // a duplicate. A family device sharing a container with a generic mouse displaces that
          // mouse.
          if (rec.type == KT_TYPE_GENERIC_MOUSE ? generic : !generic) continue;
          const WString* other = LookupContainerLocked(Lower(FieldView(d.path)));
          if (!other || *other != *cid) continue;
          if (rec.type == KT_TYPE_GENERIC_MOUSE) {
            duplicate = true;
          } else {
            displace = true;
            displace_path = WString(FieldView(d.path));
          }
          break;
        }
      }
    }
    // Any listed record with exactly this path also makes the new record a duplicate, and a
    // duplicate is never added.
    for (const KT_ITEM_DEF& d : l.devices)
      if (FieldView(d.path) == path) duplicate = true;

    if (!duplicate) {
      // Clamping to 10 keeps ids at 10 or above even if the counter were lower. For example, a
      // counter of 10 gives uid 10 and leaves the counter at 20.
      rec.uniqueId = std::max(l.counter, 10u);
      l.counter = rec.uniqueId + 10;
      l.devices.push_back(rec);
      added = true;
    }
    // The displaced mouse is removed under the same lock as the addition, so other threads never
    // see both records, nor neither of them.
    if (displace) displaced = RemoveLocked(displace_path, true);

    if (added) {
      // Slot 0 always gets a logic record for the device itself. Slots 1 to 5 get one only when
      // paired, each with uid + n.
      for (unsigned int n = 0; n <= 5; ++n) {
        const KT_TX_ENTRY& entry = rec.txTable[n];
        if (n != 0 && entry.paired == 0) continue;
        KT_ITEM_DEF lr = rec;
        lr.txIndex = static_cast<uint8_t>(n);
        lr.uniqueId = rec.uniqueId + n;
        // A transmitter record takes its slot's fields and two buffers of its own. Its upgrade,
        // EEPROM, mask, PC-index and LED operations come from the receiver's transmitter variants.
        // Pairing, RF test and refresh are cleared.
        if (n != 0) {
          lr.infoByte = entry.info5;
          lr.modelId = entry.modelId;
          lr.buildNumber = entry.info6;
          lr.workBuffer1 = AllocWorkBuffer(16 * 1024);
          lr.workBuffer2 = AllocWorkBuffer(16 * 1024);
          KT_DEVICE_OPS& ops = lr.ops;
          const KT_DEVICE_OPS& rx = rec.ops;
          ops.opUpgradeFirmwareFile = rx.opTxUpgradeFirmwareFile;
          ops.opUpgradeFirmwareMemory = rx.opTxUpgradeFirmwareMemory;
          ops.opWriteEEPROM = rx.opTxWriteEEPROM;
          ops.opReadEEPROM = rx.opTxReadEEPROM;
          ops.opSetButtonMask = rx.opTxSetButtonMask;
          ops.opSetPCIndex = rx.opTxSetPCIndex;
          ops.opLedFlashOn = rx.opTxLedFlashOn;
          ops.opSetRFTestMode = nullptr;
          ops.opStartPairing = nullptr;
          ops.opRefreshInfo = nullptr;
        }
        l.logic.push_back(lr);
        created.push_back(lr);
      }
    }
  }

  // Removal events of a displaced generic mouse come first, as they did under the lock; raising
  // them after it lets the application's callback query the registry.
  FinishRemoval(displaced);

  // Masks are sent only for a newly added record whose ops provide the call, and only when simple
  // mode allows button programming.
  if (added && (lib::SimpleMode() & lib::kSimpleModeNoButtonProgramming) == 0 && rec.ops.opSetButtonMask) {
    bool matched = false;
    for (const MergedTriggerMask& m : merged) {
      // The device's own model is tried first, and only the first matching mask is sent.
      if (!KeyMatches(m, rec, rec.modelId)) continue;
      rec.ops.opSetButtonMask(rec.uniqueId, m.mask, 0, 0, rec.modelId);
      matched = true;
      break;
    }
    for (unsigned int n = 1; n <= 5; ++n) {
      const KT_TX_ENTRY& entry = rec.txTable[n];
      if (entry.paired == 0) continue;
      for (const MergedTriggerMask& m : merged) {
        // Each paired transmitter is matched by its slot's model id but with the receiver's vendor
        // and product keys.
        if (!KeyMatches(m, rec, entry.modelId)) continue;
        rec.ops.opSetButtonMask(rec.uniqueId, m.mask, 0, 0, entry.modelId);
        matched = true;
        break;
      }
    }
    // When no mask matched and filters are active, a zero mask is sent for the device's own model.
    if (!matched && lib::FilterCount() > 0) rec.ops.opSetButtonMask(rec.uniqueId, 0, 0, 0, rec.modelId);
  }

  if (added && lib::HasEventCallback()) {
    KT_ITEM_DEF copy = rec;
    lib::RaiseEvent(KT_EVENT_DEVICE_ADDED, &copy);
    for (KT_ITEM_DEF& lr : created) {
      // TX names are set only on the copies in created, which are used for events. The listed
      // logic records keep the receiver's name.
      if (lr.txIndex != 0) FormatTxName(lr);
      lib::RaiseEvent(KT_EVENT_LOGIC_DEVICE_ADDED, &lr);
    }
  }
  // A duplicate answers 0, and ids start at 10, so 0 always means "not added".
  return added ? rec.uniqueId : 0;
}
}  // namespace

// Probe threads call this; an allocation failure abandons the registration instead of ending the
// thread (and the process) with an exception.
unsigned int RegisterDevice(const KT_ITEM_DEF& input) {
  try {
    return RegisterDeviceOrThrow(input);
  } catch (...) {
    // Any exception thrown during registration, including a failed allocation, is answered as 0.
    return 0;
  }
}

// With takeLock false the caller already holds the list lock. In that case the removal events are
// raised while the caller still holds it.
void RemoveDeviceByPath(WStringView path, bool takeLock, bool withLogic) {
  Removed removed;
  if (takeLock) {
    std::lock_guard<std::mutex> guard(lib::DeviceListLock());
    removed = RemoveLocked(path, withLogic);
  } else {
    removed = RemoveLocked(path, withLogic);
  }
  FinishRemoval(removed);
}

KT_ITEM_DEF* FindDeviceByPath(WStringView path, unsigned int uid) {
  // Paths of 19 characters or fewer are rejected before any search.
  if (path.size() <= 19) return nullptr;
  const WString lower = Lower(path);
  WString cid(kNotFound);
  {
    std::lock_guard<std::mutex> guard(lib::ContainerMapLock());
    if (const WString* found = LookupContainerLocked(lower)) cid = *found;
  }
  // The instance segment: from the first "#" at or after character 21 up to three characters before
  // the next "#", so sibling collections (which differ in the last two characters) share it.
  const std::size_t first = lower.find(KT_WCHAR('#'), 21);
  if (first == WString::npos) return nullptr;
  const std::size_t next = lower.find(KT_WCHAR('#'), first + 1);
  if (next == WString::npos) return nullptr;
  WString segment;
  // The segment includes the leading '#'. For example, first = 25 and next = 40 give a
  // 13-character segment covering characters 25 to 37.
  if (next >= first + 3) segment = lower.substr(first, next - 2 - first);
  const bool have_container = cid != WStringView(kNotFound);

  // The returned pointer points into the vector itself, so a later add or removal can invalidate
  // it.
  for (KT_ITEM_DEF& r : L().devices) {
    const WString own = Lower(FieldView(r.path));
    // The segment is searched from character 11 onward in each listed path, and the first hit is
    // returned.
    if (!segment.empty() && own.find(segment, 11) != WString::npos) return &r;
    if (have_container) {
      std::lock_guard<std::mutex> guard(lib::ContainerMapLock());
      const WString* other = LookupContainerLocked(own);
      if (other && *other == cid) return &r;
    }
  }
  // When neither the segment nor the container matched, a non-zero uid is used as a fallback
  // lookup.
  if (uid != 0) return FindListedDeviceByUid(uid);
  return nullptr;
}

// Frees each device's buffers and each transmitter's work buffers, then empties both lists. No
// removal events are raised.
void ClearDeviceLists() {
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  Lists& l = L();
  for (KT_ITEM_DEF& r : l.devices) FreeOwnedBuffers(r);
  for (KT_ITEM_DEF& r : l.logic)
    if (r.txIndex != 0) FreeTransmitterBuffers(r);
  l.devices.clear();
  l.logic.clear();
}

KT_ITEM_DEF* FindListedDeviceByUid(unsigned int uid) {
  for (KT_ITEM_DEF& r : L().devices)
    if (r.uniqueId == uid) return &r;
  return nullptr;
}

KT_ITEM_DEF* FindListedLogicByUid(unsigned int uid) {
  for (KT_ITEM_DEF& r : L().logic)
    if (r.uniqueId == uid) return &r;
  return nullptr;
}

namespace {
template <typename Find>
bool CopyUnderSwitch(Find&& find, KT_ITEM_DEF& out) {
  // out is cleared first, so a miss answers a zeroed record.
  out = KT_ITEM_DEF{};
  const KT_ITEM_DEF* r = nullptr;
  // The list lock is taken only when ListLookupMustLock says so.
  if (lib::ListLookupMustLock()) {
    std::lock_guard<std::mutex> guard(lib::DeviceListLock());
    r = find();
    if (r) out = *r;
  } else {
    r = find();
    if (r) out = *r;
  }
  return r != nullptr;
}
}  // namespace

bool CopyRecordByUid(unsigned int uid, KT_ITEM_DEF& out) {
  // Ids are never 0, so uid 0 is answered as not found without any search.
  if (uid == 0) {
    out = KT_ITEM_DEF{};
    return false;
  }
  return CopyUnderSwitch(
      [uid]() -> const KT_ITEM_DEF* {
        // Devices are searched first. A receiver's uid equals that of its slot-0 logic record, so
        // the device record is the one returned.
        if (const KT_ITEM_DEF* d = FindListedDeviceByUid(uid)) return d;
        return FindListedLogicByUid(uid);
      },
      out);
}

bool CopyLogicRecordByUid(unsigned int uid, KT_ITEM_DEF& out) {
  if (uid == 0) {
    out = KT_ITEM_DEF{};
    return false;
  }
  return CopyUnderSwitch([uid]() -> const KT_ITEM_DEF* { return FindListedLogicByUid(uid); }, out);
}

void EnterContainerId(WStringView path, WStringView containerId) {
  const WString lower = Lower(path);
  std::lock_guard<std::mutex> guard(lib::ContainerMapLock());
  auto& map = ContainerMap();
  map[lower] = WString(containerId);
  const std::size_t brace = lower.find(KT_WCHAR('{'));
  // A later container for the same brace prefix overwrites the earlier one. A path starting with
  // '{' stores no prefix key.
  if (brace != WString::npos && brace > 0) map[lower.substr(0, brace)] = WString(containerId);
}

std::optional<WString> LookupContainerId(WStringView path) {
  const WString lower = Lower(path);
  std::lock_guard<std::mutex> guard(lib::ContainerMapLock());
  if (const WString* cid = LookupContainerLocked(lower)) return *cid;
  return std::nullopt;
}

void ClearContainerMap() {
  std::lock_guard<std::mutex> guard(lib::ContainerMapLock());
  ContainerMap().clear();
}

// Waits for the refresh threads before clearing, so none of them touches the lists while they are
// emptied. The counter is reset last.
void ResetRegistryForTesting() {
  WaitForRefreshThreads();
  ClearDeviceLists();
  ClearContainerMap();
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  L().counter = 10;
}

}  // namespace kt::device

namespace kt::device {
// Returns the live vector rather than a copy, and takes no lock itself.
std::vector<KT_ITEM_DEF>& ListedLogicLocked() { return L().logic; }
}  // namespace kt::device
