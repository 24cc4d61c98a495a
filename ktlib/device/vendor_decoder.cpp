// The vendor-report decoder. Every byte of a report comes from outside: each one is read only after
// the length says it is there, and a report too short for what its kind carries is ignored.
#include "device/vendor_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/library_state.h"
#include "device/registry.h"
#include "input/hscroll.h"
#include "input/trigger_table.h"

namespace kt::device {

namespace {

// One previous state per report kind that carries buttons, and the 16-bit gaming state of kind C.
// Touched only by the window thread, so plain values.
struct PreviousStates {
  // Each field is the button mask last seen for one report kind. ButtonStep XORs the new mask
  // against it to find the buttons that changed.
  uint32_t a = 0, b = 0, d = 0, e = 0, g = 0, h = 0;
  uint32_t gamingState = 0;
};
PreviousStates g_previous;

// A null value means the default, kt_match_trigger, which Dispatch substitutes.
std::atomic<ButtonDispatch> g_dispatch{nullptr};

// Gaming words live in gamingInfo, addressed by their record offset.
constexpr std::size_t kProfileOffset = 44;
// Offsets count from the start of the record. Since gamingInfo starts at 44, offset 52 is
// gamingInfo+8.
constexpr std::size_t kStageOffset = 52;
// Per-stage X words start here, one 4-byte word per stage. Stage 2's X word is at 56+8=64.
constexpr std::size_t kStageXOffset = 56;
// Per-stage Y words start here. Stage 2's Y word is at 76+8=84.
constexpr std::size_t kStageYOffset = 76;
constexpr uint32_t kStages = 5;
// GamingWord and SetGamingWord subtract 44 from the offset. This check keeps that subtraction
// pointing at the start of gamingInfo.
static_assert(offsetof(KT_ITEM_DEF, gamingInfo) == 44);

uint32_t GamingWord(const KT_ITEM_DEF& r, std::size_t offset) {
  uint32_t v = 0;
  // memcpy reads the word from a byte array that may be unaligned.
  std::memcpy(&v, r.gamingInfo + (offset - 44), sizeof v);
  return v;
}
void SetGamingWord(KT_ITEM_DEF& r, std::size_t offset, uint32_t v) {
  std::memcpy(r.gamingInfo + (offset - 44), &v, sizeof v);
}

// Copies only the identity fields. pressed, changed and the key codes stay zero from
// value-initialisation.
KT_BUTTON_EVENT_DEF IdentityOf(const KT_ITEM_DEF& r) {
  KT_BUTTON_EVENT_DEF e{};
  e.modelId = r.modelId;
  e.subProductId = r.subProductId;
  e.subVendorId = r.subVendorId;
  e.revision = r.revision;
  e.vendorId = r.vendorId;
  e.productId = r.productId;
  return e;
}

void Dispatch(const KT_BUTTON_EVENT_DEF& e) {
  // Loads the pointer once, so a concurrent SetButtonDispatch cannot change the target between the
  // null test and the call.
  ButtonDispatch d = g_dispatch.load();
  if (!d) d = kt_match_trigger;
  d(e);
}

// The buttons step: one event for the buttons that changed, then the key code's press and release.
void ButtonStep(uint32_t& previous, uint32_t pressed, uint8_t key, const KT_BUTTON_EVENT_DEF& identity) {
  // Example: previous 0x0001 and pressed 0x0003 give changed 0x0002. The event carries both masks,
  // and previous becomes 0x0003 even when nothing changed.
  const uint32_t changed = pressed ^ previous;
  previous = pressed;
  if (changed != 0) {
    KT_BUTTON_EVENT_DEF e = identity;
    e.pressed = pressed;
    e.changed = changed;
    Dispatch(e);
  }
  // A nonzero key code produces a press and then an immediate release. No key state is kept
  // between reports.
  if (key != 0) {
    KT_BUTTON_EVENT_DEF down = identity;
    down.keyPressed = key;
    Dispatch(down);
    KT_BUTTON_EVENT_DEF up = identity;
    up.keyReleased = key;
    Dispatch(up);
  }
}

char AsciiLower(KT_WCHAR c) {
  // Characters outside ASCII become 0. That value never equals a byte of the lowercase tags, so
  // such a character ends the match.
  return (c >= u'A' && c <= u'Z') ? static_cast<char>(c - u'A' + 'a') : static_cast<char>(c < 128 ? c : 0);
}

int HexValue(KT_WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The four hexadecimal digits after the first `tag` in `name` (tag matched ignoring ASCII case).
bool HexAfter(WStringView name, const char* tag, uint32_t& value) {
  const std::size_t tagLength = std::strlen(tag);
  // Only the first place the tag matches counts. If its four digits are short or not hex, the
  // function returns false without looking further. "VID_12ab" gives 0x12AB.
  for (std::size_t i = 0; i + tagLength <= name.size(); ++i) {
    std::size_t k = 0;
    while (k < tagLength && AsciiLower(name[i + k]) == tag[k]) ++k;
    if (k != tagLength) continue;
    const std::size_t start = i + tagLength;
    if (start + 4 > name.size()) return false;
    uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const int h = HexValue(name[start + j]);
      if (h < 0) return false;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    value = v;
    return true;
  }
  return false;
}

class Decoding {
 public:
  // Copies the name into the object's own buffer and adds a terminator, so deviceName stays valid
  // for the events. The caller limits the name to kMaxVendorDeviceName characters.
  Decoding(const uint8_t* report, std::size_t length, WStringView name) : r_(report), n_(length) {
    std::copy(name.begin(), name.end(), name_);
    name_[name.size()] = 0;
    name_view_ = WStringView(name_, name.size());
    record_.deviceName = name_;
    // The data excludes the report id in byte 0 and is cut to the size of record_.data. Callers
    // guarantee n_ >= 2, so n_ - 1 never wraps.
    const std::size_t count = std::min<std::size_t>(n_ - 1, sizeof record_.data);
    std::memcpy(record_.data, r_ + 1, count);
    record_.length = static_cast<uint8_t>(count);
    record_.reportId = r_[0];
    // Takes the lock only while copying the sender's record. Later reads use that snapshot, not
    // the list.
    std::lock_guard<std::mutex> guard(lib::DeviceListLock());
    if (const KT_ITEM_DEF* sender = FindDeviceByPath(name_view_, 0)) {
      record_.device = *sender;
      registered_ = true;
    }
  }

  void Run();

 private:
  // Has no bounds check. Each caller first checks the length that its kind's signature guarantees.
  uint8_t at(std::size_t i) const { return r_[i]; }
  KT_ITEM_DEF& device() { return record_.device; }

  // Passes flags_, which KindF and kind G set to 0x40 when their status bit is set.
  void RaiseReport() { lib::RaiseEvent(KT_EVENT_VENDOR_REPORT, &record_, name_, flags_); }
  void RaiseChanged(bool device, bool logic) {
    if (device) lib::RaiseEvent(KT_EVENT_DEVICE_CHANGED, &record_.device);
    if (logic) lib::RaiseEvent(KT_EVENT_LOGIC_DEVICE_CHANGED, &record_.device);
  }

  // Changes the listed record of the sender, copies it over its logic record, and refreshes the
  // embedded copy. False when the sender has left the list meanwhile.
  template <typename Fn>
  bool UpdateSender(Fn&& change) {
    std::lock_guard<std::mutex> guard(lib::DeviceListLock());
    KT_ITEM_DEF* listed = FindListedDeviceByUid(device().uniqueId);
    if (!listed) return false;
    change(*listed);
    // The logic record is overwritten only while the listed record's txIndex is 0.
    if (KT_ITEM_DEF* logic = FindListedLogicByUid(listed->uniqueId); logic && listed->txIndex == 0) *logic = *listed;
    device() = *listed;
    return true;
  }

  // Does nothing when the record has no refresh operation or a long operation is flagged.
  void StartRefresh() {
    if (device().ops.opRefreshInfo && (device().flags & KT_FLAG_LONG_OPERATION) == 0)
      StartRefreshThread(device().uniqueId, device().ops.opRefreshInfo);
  }

  // A type-1 sender: the registered record, or a name carrying the USB ids with the model id in
  // byte 16. False when neither applies or the report is too short for the model id.
  bool TypeOneIdentity(KT_BUTTON_EVENT_DEF& identity) {
    if (registered_) {
      // A registered sender of another type gets no identity. The name fallback below is used only
      // for senders that are not in the list.
      if (device().type != KT_TYPE_AIT_RX) return false;
      identity = IdentityOf(device());
      return true;
    }
    uint32_t vid = 0, pid = 0;
    // Needs 17 bytes so that at(16) exists, and a nonzero product id.
    if (n_ < 17 || !VendorAndProductFromName(name_view_, vid, pid) || pid == 0) return false;
    KT_ITEM_DEF stand_in{};
    stand_in.type = KT_TYPE_AIT_RX;
    stand_in.vendorId = vid;
    stand_in.productId = pid;
    stand_in.modelId = at(16);
    identity = IdentityOf(stand_in);
    return true;
  }

  void KindA();
  void KindB();
  void KindC();
  void KindF();

  const uint8_t* r_;
  std::size_t n_;
  KT_WCHAR name_[kMaxVendorDeviceName + 1];
  WStringView name_view_;
  KT_VENDOR_REPORT_DEF record_{};
  bool registered_ = false;
  int32_t flags_ = 0;
};

uint8_t XorOfData(const uint8_t* r, std::size_t n) {
  uint8_t x = 0;
  // XORs every byte after the report id. Kinds A to C require 0, so an 8-byte report whose data
  // bytes XOR to nonzero is dropped in KindA.
  for (std::size_t i = 1; i < n; ++i) x = static_cast<uint8_t>(x ^ r[i]);
  return x;
}

void Decoding::KindA() {
  if (XorOfData(r_, n_) != 0 || !registered_) return;
  // Every report that passes these checks raises event 8, including the acknowledgement.
  if (at(1) == 0xFF && at(2) == 0xFF && at(3) == 0x0C && at(4) == 0x12) {
    // The device's acknowledgement of a command: nothing for the buttons.
  } else if (at(1) == 0xFE && at(2) == 0xFD) {
    // Profile comes from byte 3 and stage from byte 4. A successful update raises only the
    // logic-changed event.
    if (UpdateSender([&](KT_ITEM_DEF& r) {
          SetGamingWord(r, kProfileOffset, at(3));
          SetGamingWord(r, kStageOffset, at(4));
        }))
      RaiseChanged(false, true);
  } else {
    // The button mask is 16 bits, with byte 1 low and byte 2 high. Byte 3 is the key code.
    ButtonStep(g_previous.a, at(1) + 256u * at(2), at(3), IdentityOf(device()));
  }
  RaiseReport();
}

void Decoding::KindB() {
  if (!registered_) return;
  // The low 5 bits of byte 2 select the notice. For transmitter notices, the top 3 bits give the
  // slot t.
  const uint8_t what = at(2) & 0x1F;
  const bool transmitter = what == 0x0E || what == 0x0F;
  const unsigned int uid = device().uniqueId;
  if (what == 0x10) {
    UpdateSender([&](KT_ITEM_DEF& r) {
      SetGamingWord(r, kProfileOffset, at(7));
      SetGamingWord(r, kStageOffset, at(8));
    });
  } else if (transmitter) {
    const unsigned int t = at(2) >> 5;
    std::lock_guard<std::mutex> guard(lib::DeviceListLock());
    // A transmitter's logic record sits at the receiver's uid plus the slot. With uid 100 and t 2,
    // that is uid 102.
    if (KT_ITEM_DEF* logic = FindListedLogicByUid(uid + t)) {
      SetGamingWord(*logic, kProfileOffset, at(7));
      SetGamingWord(*logic, kStageOffset, at(8));
      // The table has slots 0-5; a notification naming slot 6 or 7 has no entry to write.
      if (t >= 1 && t < 6) {
        KT_TX_ENTRY& entry = logic->txTable[t];
        entry.status17 = at(7);
        entry.status16 = at(8);
        if (KT_ITEM_DEF* rx = FindListedDeviceByUid(uid)) rx->txTable[t] = entry;
        if (KT_ITEM_DEF* rxLogic = FindListedLogicByUid(uid)) rxLogic->txTable[t] = entry;
      }
      // Replacing the embedded copy makes the events and the button identity below use the
      // transmitter's record.
      device() = *logic;
    }
  }
  // Byte 6 selects the action: 0 starts a refresh, 4 raises the logic event, 1 sends buttons and 2
  // queues a horizontal scroll. Kind B never raises event 8.
  switch (at(6)) {
    case 0:
      StartRefresh();
      break;
    case 4:
      RaiseChanged(false, true);
      break;
    case 1:
      if (transmitter) {
        KT_BUTTON_EVENT_DEF identity = IdentityOf(record_.device);
        identity.modelId = at(3);
        identity.revision = at(5);
        ButtonStep(g_previous.b, at(7), 0, identity);
      }
      break;
    case 2:
      // Byte 7 is read as signed, so 0xFE queues -2.
      if (transmitter) kt_queue_hscroll(static_cast<int8_t>(at(7)));
      break;
    default:
      break;
  }
}

void Decoding::KindC() {
  if (!registered_) return;
  if (at(1) == 0x0C) {
    bool changed = false;
    // Stage and profile keep 3 bits each, so they range over 0-7.
    const uint32_t stage = at(2) & 7u;
    const uint32_t profile = at(5) & 7u;
    if (UpdateSender([&](KT_ITEM_DEF& r) {
          // Compares against the stored values before writing them. Only a change of stage or
          // profile raises the events; a change of X or Y alone does not.
          changed = GamingWord(r, kStageOffset) != stage || GamingWord(r, kProfileOffset) != profile;
          SetGamingWord(r, kStageOffset, stage);
          SetGamingWord(r, kProfileOffset, profile);
          // Stages 5-7 fit in the three bits but have no slot.
          if (stage < kStages) {
            SetGamingWord(r, kStageXOffset + 4 * stage, at(3));
            SetGamingWord(r, kStageYOffset + 4 * stage, at(4));
          }
        }) &&
        changed)
      RaiseChanged(true, true);
  } else if (at(1) == 0x0B) {
    // State 0x0102 comes from byte 2 = 0x02 and byte 3 = 0x01. Event 8 is raised only when the
    // state differs from the last one seen.
    const uint32_t state = at(2) + 256u * at(3);
    if (state != g_previous.gamingState) {
      g_previous.gamingState = state;
      RaiseReport();
    }
  } else if (at(1) == 0x13 && at(2) == 0x13) {
    UpdateSender([&](KT_ITEM_DEF& r) {
      r.flags |= KT_FLAG_GAMING_1;
      r.gamingByte = at(4);
      // A 24-bit value, least significant byte first, from bytes 5-7.
      r.gamingValue = static_cast<int32_t>(at(5) | (at(6) << 8) | (at(7) << 16));
    });
  } else {
    RaiseReport();
  }
}

void Decoding::KindF() {
  // Needs 10 bytes for at(9). It does nothing unless the application has an event callback.
  if (!registered_ || device().type != KT_TYPE_AIT_RX || !lib::HasEventCallback() || n_ < 10) return;
  UpdateSender([&](KT_ITEM_DEF& r) {
    r.infoByte = at(4);
    r.modelId = at(5);
    r.batteryLevel = at(9);
    r.txTable[0].modelId = at(5);
    r.txTable[0].info4 = at(9);
    r.txTable[0].info5 = at(4);
  });
  // The status bit in byte 8 sets flag 0x40 on the reports raised below. It also starts a refresh
  // between the two reports.
  if ((at(8) & 0x20) != 0) flags_ = 0x40;
  RaiseReport();
  if (flags_ == 0x40) StartRefresh();
  RaiseReport();
  // Raised even when UpdateSender found the sender gone.
  RaiseChanged(true, true);
}

void Decoding::Run() {
  switch (ClassifyVendorReport(r_, n_)) {
    case VendorReportKind::kA:
      KindA();
      break;
    case VendorReportKind::kB:
      KindB();
      break;
    case VendorReportKind::kC:
      KindC();
      break;
    case VendorReportKind::kD:
      // The signature guarantees only 5 bytes, so this needs at(5) checked separately.
      if (registered_ && n_ >= 6) ButtonStep(g_previous.d, at(5), 0, IdentityOf(device()));
      break;
    case VendorReportKind::kE: {
      KT_BUTTON_EVENT_DEF identity{};
      if (n_ >= 6 && lib::HasEventCallback() && TypeOneIdentity(identity))
        ButtonStep(g_previous.e, at(3) + 256u * at(4), at(5), identity);
      break;
    }
    case VendorReportKind::kF:
      KindF();
      break;
    case VendorReportKind::kG: {
      KT_BUTTON_EVENT_DEF identity{};
      if (n_ < 8 || !lib::HasEventCallback() || !TypeOneIdentity(identity)) break;
      if ((at(7) & 0x20) != 0) flags_ = 0x40;
      ButtonStep(g_previous.g, at(3), 0, identity);
      RaiseReport();
      // A name-only sender has no listed record or refresh operation, so only a registered sender
      // starts one.
      if (flags_ == 0x40 && registered_) StartRefresh();
      break;
    }
    case VendorReportKind::kH:
      if (registered_ && device().type == KT_TYPE_BT_FF31 && lib::HasEventCallback())
        ButtonStep(g_previous.h, at(1), 0, IdentityOf(device()));
      break;
    case VendorReportKind::kNone:
      break;
  }
}

}  // namespace

VendorReportKind ClassifyVendorReport(const uint8_t* r, std::size_t n) {
  if (r == nullptr || n < 2) return VendorReportKind::kNone;
  const uint8_t x = XorOfData(r, n);
  // The order decides overlaps. Kind C takes any balanced report longer than 12 bytes that kind B
  // did not claim, so a balanced 35-byte report with id 7 becomes C, not H.
  if (n == 8 && r[0] == 7) return VendorReportKind::kA;
  if (x == 0 && n == 33 && r[0] == 0 && r[1] == 0xFD) return VendorReportKind::kB;
  if (x == 0 && n > 12) return VendorReportKind::kC;
  if (n >= 5 && r[1] == 0x0C && r[2] == 0x12 && r[3] == 0x03 && r[4] == 0x05) return VendorReportKind::kD;
  if (n >= 3 && r[1] == 0x12) {
    if (r[2] == 0x14) return VendorReportKind::kE;
    if (r[2] == 0x13) return VendorReportKind::kF;
    if (r[2] == 0x12) return VendorReportKind::kG;
  }
  if (n == 35 && r[0] == 7) return VendorReportKind::kH;
  return VendorReportKind::kNone;
}

void DecodeVendorReport(const uint8_t* report, std::size_t length, WStringView deviceName) {
  if (report == nullptr || length < 2 || deviceName.size() > kMaxVendorDeviceName) return;
  // Rejecting unmatched reports here skips both the name copy and the list lookup under the lock.
  if (ClassifyVendorReport(report, length) == VendorReportKind::kNone) return;
  Decoding(report, length, deviceName).Run();
}

// Returns the previous target. Passing nullptr brings back kt_match_trigger, through Dispatch.
ButtonDispatch SetButtonDispatch(ButtonDispatch dispatch) { return g_dispatch.exchange(dispatch); }

bool VendorAndProductFromName(WStringView name, uint32_t& vendorId, uint32_t& productId) {
  uint32_t vid = 0, pid = 0;
  if (!HexAfter(name, "vid_", vid) || !HexAfter(name, "pid_", pid)) return false;
  // Both outputs are left untouched unless both ids were found.
  vendorId = vid;
  productId = pid;
  return true;
}

// Clears only the button memories; an installed dispatch target stays.
void ResetVendorDecoderForTesting() { g_previous = PreviousStates{}; }

}  // namespace kt::device
