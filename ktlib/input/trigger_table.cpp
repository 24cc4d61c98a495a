// The library's bindings: which function a button of which mouse model performs.
#include "input/trigger_table.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

#include "core/library_state.h"
#include "device/registry.h"

namespace kt::input {

namespace {

// Lock order: the trigger lock is released before the device-list lock is taken (the device walks
// below run after the table work is done); never hold both.
std::mutex g_trigger_lock;

// Guarded by g_trigger_lock.
std::vector<KT_TRIGGER_DEF> g_table;
bool g_toggle = false;  // shared by every type-21 binding, never reset

// Written under the trigger lock, read by the mouse hook without it.
std::atomic<uint32_t> g_blocked{0};

constexpr uint8_t kExtraButtonA = 250;  // flag bit 4
constexpr uint8_t kExtraButtonB = 252;  // flag bit 2

struct DeviceKey {
  int model_id, pid, vid;
  uint32_t usb_vid, usb_pid;
  bool operator==(const DeviceKey&) const = default;
};

DeviceKey KeyOf(const KT_TRIGGER_DEF& t) { return {t.model_id, t.pid, t.vid, t.usb_vid, t.usb_pid}; }

bool RecordMatches(const KT_ITEM_DEF& r, const DeviceKey& k) {
  return r.modelId == k.model_id && r.subProductId == k.pid && r.subVendorId == k.vid && r.vendorId == k.usb_vid &&
         r.productId == k.usb_pid;
}

struct ExtraItem {
  DeviceKey key;
  uint8_t flags;
};

struct Group {
  DeviceKey key;
  uint32_t mask;
};

// Models whose vendor reports exchange device buttons 8 and 16 are stored in the common numbering.
void ApplySwap(KT_TRIGGER_DEF& def) {
  if (!def.swap45) return;
  if (def.hid_button == 8)
    def.hid_button = 16;
  else if (def.hid_button == 16)
    def.hid_button = 8;
}

// Which of the two extra buttons of each device key have a function of their own.
std::vector<ExtraItem> BuildExtraItems() {
  std::vector<ExtraItem> items;
  for (const KT_TRIGGER_DEF& t : g_table) {
    if (t.hid_num_down != kExtraButtonA && t.hid_num_down != kExtraButtonB) continue;
    const uint8_t bit = t.hid_num_down == kExtraButtonA ? 4 : 2;
    const bool own = t.type != KT_FUNC_DEFAULT;
    const DeviceKey key = KeyOf(t);
    ExtraItem* item = nullptr;
    for (ExtraItem& i : items)
      if (i.key == key) item = &i;
    if (!item) {
      items.push_back({key, static_cast<uint8_t>(own ? bit : 0)});
    } else if (own) {
      item->flags = static_cast<uint8_t>(item->flags | bit);
    } else {
      item->flags = static_cast<uint8_t>(item->flags & ~bit);
    }
  }
  return items;
}

// OR of the device buttons per device key, in table order; `only` restricts it to one key.
std::vector<Group> BuildGroups(const DeviceKey* only) {
  std::vector<Group> groups;
  for (const KT_TRIGGER_DEF& t : g_table) {
    if (t.hid_button == 0) continue;
    const DeviceKey key = KeyOf(t);
    if (only && !(key == *only)) continue;
    bool merged = false;
    for (Group& g : groups)
      if (g.key == key) {
        g.mask |= t.hid_button;
        merged = true;
        break;
      }
    if (!merged) groups.push_back({key, t.hid_button});
  }
  return groups;
}

uint32_t UnionOfMouseButtons() {
  uint32_t mask = 0;
  for (const KT_TRIGGER_DEF& t : g_table) mask |= t.mouse_button;
  return mask;
}

template <typename T>
const T* FindByKey(const std::vector<T>& items, const DeviceKey& key) {
  for (const T& i : items)
    if (i.key == key) return &i;
  return nullptr;
}

// What a device walk needs of a listed record, copied so no pointer into the list is kept while
// the operations run.
struct Target {
  uint32_t uid;
  int model_id;
  KT_TX_ENTRY tx[6];
  KT_OP_SET_BUTTON_MASK set_mask;
  KT_OP_SET_DEVICE_STATE set_state;
};

// Runs `fn(targets)` for the listed records matching `key`, under the device-list lock with the
// list-lock switch off, so that operations looking records up by unique id do not lock again.
template <typename Fn>
void WithMatchingDevices(const DeviceKey& key, Fn&& fn) {
  std::lock_guard lock(lib::DeviceListLock());
  struct SwitchOff {
    SwitchOff() { lib::SetListLockSwitch(false); }
    ~SwitchOff() { lib::SetListLockSwitch(true); }
  } off;
  std::vector<Target> targets;
  device::ForEachListedDevice([&](const KT_ITEM_DEF& r) {
    if (!RecordMatches(r, key)) return;
    Target t{r.uniqueId, r.modelId, {}, r.ops.opSetButtonMask, r.ops.opSetDeviceState};
    for (int n = 0; n < 6; ++n) t.tx[n] = r.txTable[n];
    targets.push_back(t);
  });
  fn(targets);
}

// The device itself, then its paired transmitters of the binding's model, get `mask`.
void SendMasks(const std::vector<Target>& targets, uint32_t mask, int model_id) {
  for (const Target& t : targets) {
    if (!t.set_mask) continue;
    t.set_mask(t.uid, mask, 0, 0, t.model_id);
    for (int n = 1; n <= 5; ++n) {
      if (t.tx[n].paired == 0 || t.tx[n].modelId != model_id) continue;
      t.set_mask(t.uid, mask, 0, 0, t.tx[n].modelId);
    }
  }
}

void SendStates(const std::vector<Target>& targets, uint8_t flags) {
  for (const Target& t : targets)
    if (t.set_state) t.set_state(t.uid, flags);
}

bool SameBinding(const KT_TRIGGER_DEF& a, const KT_TRIGGER_DEF& b) {
  return a.hid_button == b.hid_button && a.mouse_button == b.mouse_button && KeyOf(a) == KeyOf(b) &&
         a.hid_num_down == b.hid_num_down && a.hid_num_up == b.hid_num_up;
}

// Removal ignores the standard buttons: a model's device button is withdrawn whatever it was
// mapped to.
bool SameForRemoval(const KT_TRIGGER_DEF& a, const KT_TRIGGER_DEF& b) {
  return a.hid_button == b.hid_button && KeyOf(a) == KeyOf(b) && a.hid_num_down == b.hid_num_down &&
         a.hid_num_up == b.hid_num_up;
}

}  // namespace

uint32_t BlockedButtonMask() { return g_blocked.load(std::memory_order_relaxed); }

std::vector<device::MergedTriggerMask> MergedTriggerMasks() {
  std::vector<device::MergedTriggerMask> merged;
  std::lock_guard lock(g_trigger_lock);
  uint32_t blocked = g_blocked.load(std::memory_order_relaxed);
  for (const KT_TRIGGER_DEF& t : g_table) blocked |= t.mouse_button;
  g_blocked.store(blocked, std::memory_order_relaxed);
  for (const Group& g : BuildGroups(nullptr))
    merged.push_back({g.key.model_id, g.key.pid, g.key.vid, g.key.usb_vid, g.key.usb_pid, g.mask});
  return merged;
}

void InstallTriggerMaskSource() { device::SetTriggerMaskSource(&MergedTriggerMasks); }

namespace {
// Registration must see the table from the first device on, whoever starts the library.
const bool g_installed = (InstallTriggerMaskSource(), true);
}  // namespace

std::vector<KT_TRIGGER_DEF> TriggerTableSnapshot() {
  std::lock_guard lock(g_trigger_lock);
  return g_table;
}

void ResetTriggerTableForTesting() {
  std::lock_guard lock(g_trigger_lock);
  g_table.clear();
  g_toggle = false;
  g_blocked.store(0);
}

}  // namespace kt::input

using namespace kt::input;

int KT_SetTriggerEvent(KT_TRIGGER_DEF def) {
  try {
    ApplySwap(def);
    const DeviceKey key = KeyOf(def);
    const Group* group = nullptr;
    std::vector<Group> groups;
    std::vector<ExtraItem> extras;
    {
      std::lock_guard lock(g_trigger_lock);
      KT_TRIGGER_DEF* same = nullptr;
      for (KT_TRIGGER_DEF& t : g_table)
        if (SameBinding(t, def)) {
          same = &t;
          break;
        }
      if (same) {
        // A new function for the same button: its swap45 and extra_flags stay as they were.
        same->button_index = def.button_index;
        same->type = def.type;
        std::copy(std::begin(def.press), std::end(def.press), same->press);
        std::copy(std::begin(def.release), std::end(def.release), same->release);
      } else {
        g_table.push_back(def);
      }
      g_blocked.store(UnionOfMouseButtons(), std::memory_order_relaxed);
      extras = BuildExtraItems();
      groups = BuildGroups(nullptr);
    }
    group = FindByKey(groups, key);
    const ExtraItem* extra = FindByKey(extras, key);
    if (group || extra) {
      WithMatchingDevices(key, [&](const std::vector<Target>& targets) {
        if (group) SendMasks(targets, group->mask, def.model_id);
        if (extra) SendStates(targets, extra->flags);
      });
    }
  } catch (...) {
    // Out of memory while growing the table: the binding is lost, the caller is not told.
  }
  return 1;
}

void KT_RemoveModelTriggerEvent(KT_TRIGGER_DEF def) {
  try {
    ApplySwap(def);
    const DeviceKey key = KeyOf(def);
    std::vector<Group> groups;
    std::vector<ExtraItem> extras;
    {
      std::lock_guard lock(g_trigger_lock);
      std::erase_if(g_table, [&](const KT_TRIGGER_DEF& t) { return SameForRemoval(t, def); });
      g_blocked.store(UnionOfMouseButtons(), std::memory_order_relaxed);
      extras = BuildExtraItems();
      groups = BuildGroups(&key);
    }
    // Reset the key's devices first, then give back the bits other bindings of the key still need.
    WithMatchingDevices(key, [&](const std::vector<Target>& targets) {
      for (const Target& t : targets) {
        if (t.set_mask) t.set_mask(t.uid, 0, 0, 0, t.model_id);
        if (t.set_state) t.set_state(t.uid, 0);
        if (!t.set_mask) continue;
        for (int n = 1; n <= 5; ++n)
          if (t.tx[n].paired != 0 && t.tx[n].modelId == def.model_id) t.set_mask(t.uid, 0, 0, 0, t.tx[n].modelId);
      }
    });
    if (!groups.empty()) {
      WithMatchingDevices(key, [&](const std::vector<Target>& targets) { SendMasks(targets, groups[0].mask, def.model_id); });
    }
    if (const ExtraItem* extra = FindByKey(extras, key)) {
      WithMatchingDevices(key, [&](const std::vector<Target>& targets) { SendStates(targets, extra->flags); });
    }
  } catch (...) {
  }
}

void KT_ClearAllTriggerEvent() {
  std::lock_guard lock(g_trigger_lock);
  g_blocked.store(0, std::memory_order_relaxed);
}

bool kt_match_trigger(KT_BUTTON_EVENT_DEF ev) {
  if (!kt::lib::HasEventCallback()) return false;
  std::lock_guard lock(g_trigger_lock);
  const KT_TRIGGER_DEF* hit = nullptr;
  for (const KT_TRIGGER_DEF& t : g_table) {
    if (t.model_id != static_cast<int>(ev.modelId) || t.usb_vid != ev.vendorId || t.usb_pid != ev.productId) continue;
    if ((t.hid_button & ev.changed) != 0 || (t.mouse_button & ev.mouseChanged) != 0 ||
        (t.hid_num_down != 0 && t.hid_num_down == ev.keyPressed) ||
        (t.hid_num_up != 0 && t.hid_num_up == ev.keyReleased)) {
      hit = &t;
      break;
    }
  }
  if (!hit) return false;
  const bool pressed = (hit->hid_button & ev.pressed) != 0 || (hit->mouse_button & ev.mousePressed) != 0 ||
                       (ev.keyPressed != 0 && ev.keyPressed == hit->hid_num_down);
  // The action and the application's answer run with the trigger lock held, on this thread.
  switch (hit->type) {
    case KT_FUNC_DISABLE:
      return true;
    case KT_FUNC_DEFAULT: {
      KT_TRIGGER_EVENT_DEF block{hit->button_index, pressed ? 1 : 0, 0};
      kt::lib::RaiseEvent(KT_EVENT_TRIGGER_DEFAULT, &block);
      return block.result != 0;
    }
    case KT_FUNC_SLIDE_SHOW:
      // One toggle for all such bindings: presses alternate between the release and press bytes.
      if (pressed) g_toggle = !g_toggle;
      KT_ExecuteAction(hit->type, g_toggle ? hit->release : hit->press, 256, pressed ? 1 : 0);
      return true;
    default:
      KT_ExecuteAction(hit->type, pressed ? hit->press : hit->release, 256, pressed ? 1 : 0);
      return true;
  }
}
