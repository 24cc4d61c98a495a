// Library-wide state: callback, filters, settings and the locks (order in library_state.h).
#include "core/library_state.h"

#include <array>
#include <cstring>
#include <thread>

namespace kt::lib {

namespace {

// Read and swapped atomically, so RaiseEvent needs no lock; a thread that loaded the callback just
// before it was cleared still calls it once.
std::atomic<KT_EVENT_CALLBACK> g_callback{nullptr};
// 3 is the device-notice bit plus the all-vendor-page bit of the header's enum.
std::atomic<int> g_simple_mode{3};

// The switch is per thread in effect: it records which thread turned it off, so lookups made by
// that thread (which holds the device-list lock) skip the lock while everybody else still waits.
std::atomic<bool> g_switch_on{true};
std::atomic<std::thread::id> g_switch_owner{};

struct Filters {
  std::mutex lock;
  std::array<KT_FILTER_DEF, kMaxFilters> table{};
  int count = 0;
};
Filters& TheFilters() {
  static Filters f;
  return f;
}

}  // namespace

std::recursive_mutex& EnumerationLock() {
  static std::recursive_mutex m;
  return m;
}
std::recursive_mutex& DeviceIoLock() {
  static std::recursive_mutex m;
  return m;
}
std::mutex& DeviceListLock() {
  static std::mutex m;
  return m;
}
std::mutex& ContainerMapLock() {
  static std::mutex m;
  return m;
}
NamedLock& TransferLock() {
  static std::unique_ptr<NamedLock> lock = CreateNamedLock(KT_TEXT("LOCAL\\kt_2801MLIB"));
  return *lock;
}

void SetListLockSwitch(bool on) {
  // Switching off records the owner before clearing the flag, and switching on sets the flag
  // before clearing the owner, so a thread that sees the flag off always finds an owner already
  // stored.
  if (on) {
    g_switch_on.store(true);
    g_switch_owner.store(std::thread::id{});
  } else {
    g_switch_owner.store(std::this_thread::get_id());
    g_switch_on.store(false);
  }
}

// Example: thread A switches off, so A's lookups answer false and skip the lock; thread B's owner
// differs, so B answers true and waits.
bool ListLookupMustLock() {
  if (g_switch_on.load()) return true;
  return g_switch_owner.load() != std::this_thread::get_id();
}

void SetEventCallback(KT_EVENT_CALLBACK callback) { g_callback.store(callback); }
KT_EVENT_CALLBACK EventCallback() { return g_callback.load(); }
bool HasEventCallback() { return g_callback.load() != nullptr; }

void RaiseEvent(int32_t kind, void* data, void* extra, int32_t flags) {
  KT_EVENT_CALLBACK cb = g_callback.load();
  if (!cb) return;
  // Zero-initialised, so fields not set below read as zero.
  KT_CALLBACK_EVENT ev{};
  ev.kind = kind;
  ev.data = data;
  ev.extra = extra;
  ev.flags = flags;
  cb(ev);
}

void SetFilters(const KT_FILTER_DEF* filters, int count) {
  Filters& f = TheFilters();
  std::lock_guard<std::mutex> guard(f.lock);
  // A null pointer or negative count clears the table, and more than 200 is cut to 200.
  if (!filters || count < 0) count = 0;
  if (count > kMaxFilters) count = kMaxFilters;
  // Zeroing the whole table first keeps a shorter list from leaving filters of an earlier, longer
  // one behind.
  f.table.fill(KT_FILTER_DEF{});
  if (count > 0) std::memcpy(f.table.data(), filters, static_cast<std::size_t>(count) * sizeof(KT_FILTER_DEF));
  f.count = count;
}

int FilterCount() {
  Filters& f = TheFilters();
  std::lock_guard<std::mutex> guard(f.lock);
  return f.count;
}

KT_FILTER_DEF FilterAt(int i) {
  Filters& f = TheFilters();
  std::lock_guard<std::mutex> guard(f.lock);
  // An index out of range answers a zeroed filter.
  if (i < 0 || i >= f.count) return KT_FILTER_DEF{};
  return f.table[static_cast<std::size_t>(i)];
}

bool AnyFilterOfType(uint8_t type) {
  Filters& f = TheFilters();
  std::lock_guard<std::mutex> guard(f.lock);
  for (int i = 0; i < f.count; ++i)
    if (f.table[static_cast<std::size_t>(i)].type == type) return true;
  return false;
}

bool MatchFilter(int type, uint32_t vendorId, uint32_t productId, int subVendorId, int subProductId,
                 int modelId) {
  Filters& f = TheFilters();
  std::lock_guard<std::mutex> guard(f.lock);
  // With no filters, every device is accepted.
  if (f.count == 0) return true;
  for (int i = 0; i < f.count; ++i) {
    const KT_FILTER_DEF& flt = f.table[static_cast<std::size_t>(i)];
    if (flt.type != type) continue;
    // A device whose identifiers are all unknown (0 USB ids, 255 bytes) matches any filter of its
    // type.
    if (vendorId == 0 && productId == 0 && subVendorId == 255 && subProductId == 255 && modelId == 255)
      return true;
    // Each id matches when either side holds the wildcard (255 for identification bytes and model,
    // 0 for USB ids). Example: filter usb_vid 0x1234 with vid 255, device vendorId 0x1234 with
    // subVendorId 7, gives vid_ok through the filter's wildcard and usb_vid_ok by equality.
    const bool vid_ok = subVendorId == 255 || flt.vid == 255 || flt.vid == subVendorId;
    const bool usb_vid_ok = vendorId == 0 || flt.usb_vid == 0 || flt.usb_vid == vendorId;
    const bool usb_pid_ok = productId == 0 || flt.usb_pid == 0 || flt.usb_pid == productId;
    const bool model_ok = modelId == 255 || flt.model_id == 255 || flt.model_id == modelId;
    const bool pid_ok = subProductId == 255 || flt.pid == 255 || flt.pid == subProductId;
    if (vid_ok && usb_vid_ok && usb_pid_ok && model_ok && pid_ok) return true;
  }
  return false;
}

int SimpleMode() { return g_simple_mode.load(); }
void SetSimpleModeValue(int bits) { g_simple_mode.store(bits); }

void ResetLibraryStateForTesting() {
  SetEventCallback(nullptr);
  SetFilters(nullptr, 0);
  SetSimpleModeValue(3);
  // Turning the switch on also clears its owner.
  SetListLockSwitch(true);
}

}  // namespace kt::lib
