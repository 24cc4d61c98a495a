// The exported gaming functions: DPI stages, buttons and the macro store of types 3-5, the report
// interval, and the button reload of the families that share it.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/library_state.h"
#include "device/button_programming.h"
#include "device/gaming/gaming_io.h"
#include "device/gaming/gaming_memory.h"
#include "device/gaming/macro_store.h"
#include "device/registry.h"
#include "device/transport.h"
#include "misc/background_thread.h"

namespace kt::gaming {
namespace {

using device::ScopedDeviceHandle;

// A copy of the record of a gaming device, or nothing.
struct Gaming {
  KT_ITEM_DEF record{};
  // Stays null when the uid has no record or LayoutOf gives no layout for its type, and `operator
  // bool` tests exactly that.
  const GamingLayout* layout = nullptr;
  explicit operator bool() const { return layout != nullptr; }
};
Gaming Find(unsigned int uid) {
  Gaming g;
  if (!device::CopyRecordByUid(uid, g.record)) return g;
  g.layout = LayoutOf(g.record.type);
  return g;
}

KT_HANDLE Open(const KT_ITEM_DEF& r) { return device::OpenDeviceHandle(r.path); }

// Read and Write go through the exported EEPROM functions, which open and lock on their own.
// Callers treat 1 as success and pass any other code through.
int Read(unsigned int uid, uint32_t address, uint8_t* data, std::size_t length) {
  return KT_ReadEEPROM(uid, address, data, static_cast<unsigned int>(length));
}
int Write(unsigned int uid, uint32_t address, uint8_t* data, std::size_t length) {
  return KT_WriteEEPROM(uid, address, data, static_cast<unsigned int>(length));
}
// The family's memory write on an open handle (for the exchanges that hold the I/O lock).
int WriteOn(KT_HANDLE h, const KT_ITEM_DEF& r, uint32_t address, uint8_t* data, std::size_t length) {
  // Used by exports that already hold the I/O lock and an open handle. The answer is 256 when the
  // family has no memory write.
  if (!r.ops.opWriteEEPROM) return 256;
  return r.ops.opWriteEEPROM(h, address, data, static_cast<unsigned int>(length), r.workBuffer1, r.workBuffer2);
}

int SendArm(KT_HANDLE h, ArmCommand c, uint8_t* reply, int delay, int flags) {
  ArmCommand scratch{};
  return kt_gaming_arm_sendCommand(h, c.data(), reply ? reply : scratch.data(), delay, flags);
}
int SendG4(KT_HANDLE h, G4Command c, int delay, int flags) {
  G4Command scratch{};
  return kt_gaming_g4_sendCommand(h, c.data(), scratch.data(), delay, flags);
}

// These read the record copy taken in Find, so they show the state at lookup time.
uint32_t CurrentStage(const KT_ITEM_DEF& r) { return GamingField(r, kCurrentStageOffset); }
uint32_t CurrentProfile(const KT_ITEM_DEF& r) { return GamingField(r, kCurrentProfileOffset); }
uint32_t MemoryEnd(const KT_ITEM_DEF& r) { return GamingField(r, kMemoryEndOffset); }

// The button table of every profile, read in one go from address 32.
std::vector<std::vector<ButtonBytes>> ReadButtonTable(unsigned int uid, const GamingLayout& l, bool* ok) {
  // A single 1024-byte read from address 32, indexed with ButtonAddress − 32, so every button
  // address of every profile must lie in 32-1055. On a failed read, `ok` is false and the table
  // holds zero entries.
  std::vector<uint8_t> mem(1024);
  *ok = Read(uid, 32, mem.data(), mem.size()) == 1;
  std::vector<std::vector<ButtonBytes>> table(kProfiles, std::vector<ButtonBytes>(l.buttons));
  if (!*ok) return table;
  for (int p = 0; p < kProfiles; ++p)
    for (int k = 0; k < l.buttons; ++k) {
      auto at = [&](int f) { return mem[ButtonAddress(l, p, k, f) - 32]; };
      table[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = ButtonBytes{at(0), at(1), at(2), at(3)};
    }
  return table;
}

// Fills one list entry from its directory slot: the name length, name and (with data) the copy.
void FillEntry(unsigned int uid, int index, const MacroSlot& slot, bool withData, KT_GAMING_MACRO_DEF& def,
               MacroSlot* withName) {
  // The entry is reset first, so an empty slot yields only its index and present = 0.
  def = KT_GAMING_MACRO_DEF{};
  def.index = static_cast<uint8_t>(index);
  if (!slot.present) return;
  def.present = 1;
  def.address = slot.address;
  def.totalLength = slot.total;
  def.mode = slot.mode;
  uint8_t head[132] = {};
  // The head holds the name-length byte and up to 131 name bytes. If this read fails, the entry
  // keeps only the slot fields.
  if (Read(uid, slot.address, head, sizeof head) != 1) return;
  const uint8_t n = head[0];
  if (withName) withName->nameLength = n;
  // Example: a macro at 0x400 with a 5-byte name has its events at 0x406. Button records use this
  // same address to refer to the macro (see KT_GamingGetButtonInfo).
  def.eventAddress = slot.address + n + 1;
  std::memcpy(def.name, head + 1, std::min<std::size_t>(n, sizeof def.name));
  if (!withData) return;
  def.eventLength = slot.total - n - 1;
  if (slot.total == 0) return;
  // A calloc block that belongs to the caller, freed with std::free or KT_GamingFreeMacroList.
  // `events` points into it and is never freed on its own.
  auto* copy = static_cast<uint8_t*>(std::calloc(slot.total, 1));
  if (!copy) return;
  if (Read(uid, slot.address, copy, slot.total) != 1) {
    std::free(copy);
    def.eventLength = 0;
    return;
  }
  def.data = copy;
  // A corrupt entry shorter than its own name has no events.
  def.events = (n + 1u <= slot.total) ? copy + n + 1 : nullptr;
  if (!def.events) def.eventLength = 0;
}

// Directory plus mode bytes in one read, with every present macro's name length.
bool ReadDirectory(unsigned int uid, const GamingLayout& l, MacroDirectory& dir, KT_GAMING_MACRO_LIST_DEF* list,
                   bool withData) {
  std::array<uint8_t, kDirectoryBytes> raw{};
  // Only a failed directory read gives false. Failed entry reads leave those entries partly
  // filled.
  if (Read(uid, l.macroDirectory, raw.data(), raw.size()) != 1) return false;
  dir = ParseDirectory(raw);
  for (int i = 0; i < kMacroSlots; ++i) {
    KT_GAMING_MACRO_DEF def{};
    FillEntry(uid, i, dir[static_cast<std::size_t>(i)], withData, def, &dir[static_cast<std::size_t>(i)]);
    if (list) {
      list->macros[i] = def;
    } else {
      // Without a list, any copy is freed at once, because the caller only wants the directory
      // with its name lengths.
      std::free(def.data);
    }
  }
  return true;
}

// --- Event 9 ---------------------------------------------------------------------------------------

void Progress(const KT_ITEM_DEF& r, float percent, int32_t flags = 0) {
  // Event 9 carries a copy of the record and the percentage. `flags` marks the outcome: bad
  // request, no memory or done.
  KT_ITEM_DEF copy = r;
  KT_MACRO_PROGRESS_DEF p{0, 0, &copy, percent};
  lib::RaiseEvent(KT_EVENT_MACRO_PROGRESS, &p, nullptr, flags);
}

// The request owns its event bytes, so an asynchronous save never reads the caller's memory after
// the export returns.
struct SaveRequest {
  unsigned int uid;
  unsigned int index;
  KT_GAMING_MACRO_DEF def;
  std::vector<uint8_t> events;
};

// Tells the device the buttons that moved, then reloads when the current profile had one.
void ApplyButtonChanges(unsigned int uid, const KT_ITEM_DEF& r, const std::vector<ButtonChange>& changes) {
  // Each change goes through KT_GamingSetButtonType. One reload follows if any change touched the
  // current profile, as read from `r`.
  bool current = false;
  for (const ButtonChange& c : changes) {
    KT_GamingSetButtonType(uid, static_cast<unsigned int>(c.profile), static_cast<unsigned int>(c.button), c.bytes.type,
                           c.bytes.valueHigh, c.bytes.valueLow, c.bytes.extra);
    current = current || static_cast<uint32_t>(c.profile) == CurrentProfile(r);
  }
  if (current) KT_GamingReloadButtonSetting(uid);
}

int RunSave(const SaveRequest& q) {
  // Index 255 asks for the first empty slot.
  const bool bad_index = q.index >= kMacroSlots && q.index != 255;
  if (bad_index || q.def.eventLength <= 0) {
    KT_ITEM_DEF r{};
    device::CopyRecordByUid(q.uid, r);
    Progress(r, 0, KT_MACRO_BAD_REQUEST);
    // A bad request is reported with an event and 5 before the device is even looked up.
    return 5;
  }
  const Gaming g = Find(q.uid);
  if (!g) return 256;
  const KT_ITEM_DEF& r = g.record;
  const GamingLayout& l = *g.layout;
  const uint8_t mode = NormaliseMode(q.def.mode);

  Progress(r, 0);
  MacroDirectory before{};
  if (!ReadDirectory(q.uid, l, before, nullptr, false)) return 0;
  Progress(r, 20);

  int index = static_cast<int>(q.index);
  // 64-bit: long is 32 bits on Windows, and an event length near 2^31 must not wrap into "fits".
  const int64_t needed = int64_t{q.def.eventLength} + static_cast<int64_t>(kMacroOverhead);
  // The slot being replaced is left out, so its old space counts as free. With 255, -1 leaves out
  // no slot.
  const int64_t free = FreeBytes(before, l.macroArea, MemoryEnd(r), index == 255 ? -1 : index);
  if (free < needed) {
    Progress(r, 20, KT_MACRO_NO_MEMORY);
    return 32;
  }
  std::array<uint8_t, kStoredNameLength> name{};
  std::memcpy(name.data(), q.def.name, name.size());
  const std::vector<uint8_t> stored = BuildStoredMacro(name, q.events);

  if (index == 255) {
    index = FirstEmptySlot(before);
    // Every slot holds a macro: nowhere to put it. Reported like a bad index, since the caller's
    // request (the first empty slot) cannot be met, and nothing on the device changes.
    if (index < 0) {
      Progress(r, 20, KT_MACRO_BAD_REQUEST);
      return 5;
    }
  }
  uint32_t address = 0;
  // A gap that fits `needed` takes the macro as is. Without one, the area is rebuilt from copies
  // of every stored macro.
  if (const auto gap = ChooseGap(FindGaps(before, l.macroArea, MemoryEnd(r), index),
                                 static_cast<uint32_t>(needed))) {
    address = gap->start;
  } else {
    KT_GAMING_MACRO_LIST_DEF list{};
    MacroDirectory with_data{};
    if (!ReadDirectory(q.uid, l, with_data, &list, true)) return 0;
    Progress(r, 30);
    // The copies are taken before the list is freed, because `list` owns the buffers that `d.data`
    // points to.
    std::array<std::vector<uint8_t>, kMacroSlots> copies{};
    for (int i = 0; i < kMacroSlots; ++i) {
      const KT_GAMING_MACRO_DEF& d = list.macros[i];
      if (d.data) copies[static_cast<std::size_t>(i)].assign(d.data, d.data + d.totalLength);
    }
    KT_GamingFreeMacroList(list);
    // The compacted bytes are written from macroArea in kWriteBlock pieces, followed by the new
    // directory. The new macro then goes at nextFree.
    Compaction c = Compact(with_data, copies, l.macroArea, index);
    const double total = static_cast<double>(c.bytes.size());
    for (std::size_t off = 0; off < c.bytes.size(); off += kWriteBlock) {
      // Progress runs from 30 to 70 across the write, and the 0.01 keeps the division defined when
      // there are no bytes. For 2000 bytes at offset 1000 it reports 49.99.
      Progress(r, static_cast<float>(30.0 + 40.0 * static_cast<double>(off) / (total + 0.01)));
      const std::size_t n = std::min(kWriteBlock, c.bytes.size() - off);
      if (Write(q.uid, l.macroArea + static_cast<uint32_t>(off), c.bytes.data() + off, n) != 1) return 0;
    }
    auto dir_bytes = EncodeDirectory(c.directory);
    if (Write(q.uid, l.macroDirectory, dir_bytes.data(), dir_bytes.size()) != 1) return 0;
    address = c.nextFree;
  }

  Progress(r, 70);
  // The entry is four bytes, low byte first: the address, then the stored length. Address 0x0412
  // with 40 bytes gives 12 04 28 00.
  uint8_t entry[4] = {static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>(stored.size() & 0xFF), static_cast<uint8_t>(stored.size() >> 8)};
  // A failed write from here on returns 0 with no closing event. The entry and the mode byte are
  // written before the macro bytes.
  if (Write(q.uid, DirectoryAddress(l, index), entry, 4) != 1) return 0;
  uint8_t mode_byte = mode;
  if (Write(q.uid, ModeAddress(l, index), &mode_byte, 1) != 1) return 0;
  Progress(r, 90);
  std::vector<uint8_t> bytes = stored;
  if (Write(q.uid, address, bytes.data(), bytes.size()) != 1) return 0;

  MacroDirectory after{};
  if (!ReadDirectory(q.uid, l, after, nullptr, false)) return 0;
  bool ok = false;
  const auto table = ReadButtonTable(q.uid, l, &ok);
  // PlanRewiring compares the directory before and after the save against the button table, and
  // ApplyButtonChanges writes the buttons it returns.
  if (ok) ApplyButtonChanges(q.uid, r, PlanRewiring(before, after, table));
  Progress(r, 100, KT_MACRO_DONE);
  return 1;
}

// Deleting only zeroes the 4-byte directory entry, and the macro bytes stay in the area. Buttons
// that point at the old event address are planned by PlanUnwiring. An empty slot still answers 1
// with a done event, and a bad index answers 256 because KT_GamingGetMacroInfo gives 5.
int RunDelete(unsigned int uid, unsigned int index) {
  const Gaming g = Find(uid);
  if (!g) return 256;
  KT_GAMING_MACRO_DEF def{};
  if (KT_GamingGetMacroInfo(uid, index, &def, 0) != 1) return 256;
  if (def.present) {
    uint8_t zeros[4] = {};
    if (Write(uid, DirectoryAddress(*g.layout, static_cast<int>(index)), zeros, 4) != 1) return 0;
    bool ok = false;
    const auto table = ReadButtonTable(uid, *g.layout, &ok);
    if (ok) ApplyButtonChanges(uid, g.record, PlanUnwiring(static_cast<uint32_t>(def.eventAddress), table));
  }
  Progress(g.record, 100, KT_MACRO_DONE);
  return 1;
}

// Run synchronously, this returns fn's result. Run asynchronously, it answers 1 once the thread
// has started, or 0 if starting fails, and the outcome then arrives only through events.
template <typename Fn>
int RunMaybeAsync(bool async, Fn fn) {
  if (!async) return fn();
  try {
    StartBackgroundThread([fn]() mutable { fn(); });
  } catch (...) {
    return 0;
  }
  return 1;
}

int PassReloadToTransmitter(const KT_ITEM_DEF& r, uint8_t second) {
  // Only transmitters of the kind that keeps its settings in memory take it.
  if (r.txIndex == 0 || r.txIndex > 5 || r.txTable[r.txIndex].info11 != 3) return 0;
  ScopedDeviceHandle h(Open(r));
  if (!h) return 0;
  device::HandleDevice dev(h.get());
  if (!dev) return 0;
  // The I/O lock is held across Begin, the relay and End, so no other exchange gets between the
  // frame's reports.
  std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
  auto begin = device::programming::Par2403Begin();
  auto end = device::programming::Par2403End();
  uint8_t reply[65] = {};
  kt_par2403_sendCommand(h.get(), begin.data(), reply, static_cast<int>(device::programming::kPar2403FrameLimitMs), 0);
  const uint8_t data[4] = {0x0A, second, 0x00, 0x00};
  device::programming::RelayToTransmitter(*dev.get(), r.txIndex, data);
  kt_par2403_sendCommand(h.get(), end.data(), reply, static_cast<int>(device::programming::kPar2403FrameLimitMs), 0);
  // Answers 1 whatever the device replied.
  return 1;
}

// The same frame as PassReloadToTransmitter, but the command goes straight to the receiver as a
// send-only report.
int Par2403Framed(const KT_ITEM_DEF& r, uint8_t second) {
  ScopedDeviceHandle h(Open(r));
  if (!h) return 0;
  std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
  auto begin = device::programming::Par2403Begin();
  auto end = device::programming::Par2403End();
  uint8_t reply[65] = {};
  const int limit = static_cast<int>(device::programming::kPar2403FrameLimitMs);
  kt_par2403_sendCommand(h.get(), begin.data(), reply, limit, 0);
  uint8_t cmd[65] = {};
  cmd[1] = 0x0A;
  cmd[2] = second;
  kt_par2403_sendCommand(h.get(), cmd, reply, limit, device::kSendOnly);
  kt_par2403_sendCommand(h.get(), end.data(), reply, limit, 0);
  return 1;
}

// `what` selects the reload: the callers pass 0x01 for buttons and 0x02 for the report interval.
int Dar2801Reload(unsigned int uid, uint8_t what) {
  uint8_t cmd[21] = {};
  cmd[3] = 0x11;
  cmd[4] = 0x0F;
  cmd[5] = what;
  uint8_t reply[21] = {};
  return kt_par2801_sendCommand(uid, cmd, reply, 0, device::kSendOnly);
}

bool IsPar2403Transmitter(const KT_ITEM_DEF& r) {
  return (r.type == KT_TYPE_PAR2403_RX || r.type == KT_TYPE_PAR2403_RX_B) && r.txIndex != 0 && r.txIndex <= 5 &&
         r.txTable[r.txIndex].info11 == 3;
}

}  // namespace
}  // namespace kt::gaming

using namespace kt;
using namespace kt::gaming;

// Reads the first 16 bytes of memory, so the layout's DPI pair and auto-speed byte must lie inside
// them. With dpiBase 4, stage 2 reads bytes 8 and 9, and bit 2 of the auto-speed byte. A bad
// stage, unknown device or failed read gives an all-zero info.
KT_GAMING_DPI_INFO KT_GamingGetDpiInfo(unsigned int uid, unsigned int stage) {
  KT_GAMING_DPI_INFO info{};
  if (stage >= static_cast<unsigned int>(kDpiStages)) return info;
  const Gaming g = Find(uid);
  if (!g) return info;
  uint8_t mem[16] = {};
  if (Read(uid, 0, mem, sizeof mem) != 1) return info;
  const GamingLayout& l = *g.layout;
  info.x = mem[l.dpiBase + 2 * stage];
  info.y = mem[l.dpiBase + 2 * stage + 1];
  if (l.autoSpeedAddress >= 0) info.flags = (mem[l.autoSpeedAddress] >> stage) & 1u;
  // The values are cached in the listed record under the list lock, since the copy from Find is
  // not the one other callers see.
  std::lock_guard<std::mutex> list(lib::DeviceListLock());
  if (KT_ITEM_DEF* r = device::FindListedDeviceByUid(uid)) {
    SetGamingField(*r, kStageXOffset + 4 * stage, info.x);
    SetGamingField(*r, kStageYOffset + 4 * stage, info.y);
  }
  return info;
}

int KT_GamingSaveDPI(unsigned int uid, unsigned int stage, unsigned char x, unsigned char y) {
  const Gaming g = Find(uid);
  if (!g) return 256;
  ScopedDeviceHandle h(Open(g.record));
  if (!h) return 256;
  std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
  // The stage is checked only after the handle is opened and the lock taken. The memory write's
  // result is not checked.
  if (stage >= static_cast<unsigned int>(kDpiStages)) return 5;
  uint8_t xy[2] = {x, y};
  WriteOn(h.get(), g.record, g.layout->dpiBase + 2 * stage, xy, 2);
  // For the current stage, the new values are also sent to the device directly: type 5 uses the G4
  // command, the others the ARM command.
  if (stage == CurrentStage(g.record)) {
    if (g.record.type == 5)
      SendG4(h.get(), G4DpiNow(x, y), 0, device::kSendOnly);
    else
      SendArm(h.get(), ArmDpiNow(g.record.type, x, y), nullptr, 0, device::kSendOnly);
  }
  return 1;
}

int KT_GamingReloadDpiSetting(unsigned int uid) {
  const Gaming g = Find(uid);
  if (!g) return 256;
  ScopedDeviceHandle h(Open(g.record));
  if (!h) return 0;
  if (g.record.type == 5)
    SendG4(h.get(), G4DpiReload(), 0, device::kSendOnly);
  else
    SendArm(h.get(), ArmDpiReload(g.record.type), nullptr, 0, device::kSendOnly);
  return 1;
}

int KT_GamingEnableAngleSnapping(unsigned int uid, int on) {
  const Gaming g = Find(uid);
  if (!g) return 256;
  uint8_t b = 0;
  // Read-modify-write of bit 0. A failed read or write answers with that call's own code, and
  // success ends with a DPI reload.
  const int r = Read(uid, g.layout->angleSnapAddress, &b, 1);
  if (r != 1) return r;
  b = WithBit(b, 0, on != 0);
  const int w = Write(uid, g.layout->angleSnapAddress, &b, 1);
  if (w != 1) return w;
  return KT_GamingReloadDpiSetting(uid);
}

int KT_GamingEnableAutoSpeed(unsigned int uid, unsigned int stage, int on) {
  const Gaming g = Find(uid);
  // A negative autoSpeedAddress means the layout has no auto-speed byte.
  if (!g || g.layout->autoSpeedAddress < 0) return 256;
  if (stage >= static_cast<unsigned int>(kDpiStages)) return 5;
  const uint32_t address = static_cast<uint32_t>(g.layout->autoSpeedAddress);
  uint8_t b = 0;
  const int r = Read(uid, address, &b, 1);
  if (r != 1) return r;
  b = WithBit(b, stage, on != 0);
  const int w = Write(uid, address, &b, 1);
  if (w != 1) return w;
  // Only a change to the current stage needs a reload.
  if (stage == CurrentStage(g.record)) return KT_GamingReloadDpiSetting(uid);
  return 1;
}

int KT_GamingSetButtonType(unsigned int uid, unsigned int profile, unsigned int button, unsigned char type,
                           unsigned char valueHigh, unsigned char valueLow, unsigned char extra) {
  const Gaming g = Find(uid);
  if (!g) return 256;
  ScopedDeviceHandle h(Open(g.record));
  if (!h) return 256;
  std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
  const GamingLayout& l = *g.layout;
  if (profile >= static_cast<unsigned int>(kProfiles) || button >= l.buttons) return 5;
  uint8_t bytes[4] = {type, valueHigh, valueLow, extra};
  // The four bytes are written one at a time, at fields 0-3 of the button's address, and their
  // results are not checked.
  for (int f = 0; f < 4; ++f)
    WriteOn(h.get(), g.record, ButtonAddress(l, static_cast<int>(profile), static_cast<int>(button), f), &bytes[f], 1);
  // For the current profile, type 5 reloads every button, while the other types send just this one
  // button to the device.
  if (profile == CurrentProfile(g.record)) {
    if (g.record.type == 5)
      SendG4(h.get(), G4ButtonReload(), 0, device::kSendOnly);
    else
      SendArm(h.get(), ArmButtonNow(g.record.type, static_cast<uint8_t>(button), type, valueHigh, valueLow, extra),
              nullptr, 0, device::kSendOnly);
  }
  return 1;
}

int KT_GamingSetButtonTypeMemory(unsigned int uid, unsigned int button, unsigned char type, unsigned char valueHigh,
                                 unsigned char valueLow, unsigned char extra) {
  const Gaming g = Find(uid);
  // Only type 3 devices with buttons 0-31. The button is set on the device directly and nothing is
  // written to memory.
  if (!g || g.record.type != 3 || button >= 32) return 256;
  ScopedDeviceHandle h(Open(g.record));
  if (!h) return 256;
  std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
  SendArm(h.get(), ArmButtonNow(3, static_cast<uint8_t>(button), type, valueHigh, valueLow, extra), nullptr, 0,
          device::kSendOnly);
  return 256;
}

KT_GAMING_BUTTON_INFO KT_GamingGetButtonInfo(unsigned int uid, unsigned int profile, unsigned int button) {
  KT_GAMING_BUTTON_INFO info{};
  const Gaming g = Find(uid);
  if (!g || profile >= static_cast<unsigned int>(kProfiles) || button >= g.layout->buttons) return info;
  const GamingLayout& l = *g.layout;
  std::vector<uint8_t> mem(1024);
  if (Read(uid, 32, mem.data(), mem.size()) != 1) return info;
  auto at = [&](int f) { return mem[ButtonAddress(l, static_cast<int>(profile), static_cast<int>(button), f) - 32]; };
  info.type = at(0);
  info.valueHigh = at(1);
  info.valueLow = at(2);
  info.extra = at(3);
  // Only types 8-10 refer to a macro, and an extra value of 254 or 255 excludes the button.
  if (info.type < 8 || info.type > 10 || info.extra == 254 || info.extra == 255) return info;
  // The key is extra, valueLow and valueHigh, high byte to low. For example 0x06, 0x04, 0 gives
  // 0x000406, which matches a macro at 0x400 with a 5-byte name.
  info.macroKey = (uint32_t{info.extra} << 16) | (uint32_t{info.valueLow} << 8) | info.valueHigh;
  std::array<uint8_t, 320> raw{};
  if (Read(uid, l.macroDirectory, raw.data(), raw.size()) != 1) return info;
  const MacroDirectory dir = ParseDirectory(raw);
  for (const MacroSlot& s : dir) {
    if (!s.present) continue;
    uint8_t head[132] = {};
    // Each present macro's head is read until one matches. A failed read returns the button fields
    // without a name.
    if (Read(uid, s.address, head, sizeof head) != 1) return info;
    if (uint32_t{s.address} + head[0] + 1 != info.macroKey) continue;
    // The name copy is capped at 62 bytes.
    std::memcpy(info.name, head + 1, std::min<std::size_t>(head[0], 62));
    break;
  }
  return info;
}

KT_GAMING_BUTTON_INFO KT_GamingGetButtonInfoMemory(unsigned int uid, unsigned int button) {
  KT_GAMING_BUTTON_INFO info{};
  const Gaming g = Find(uid);
  if (!g || g.record.type != 3 || button >= 32) return info;
  ScopedDeviceHandle h(Open(g.record));
  if (!h) return info;
  std::lock_guard<std::recursive_mutex> io(lib::DeviceIoLock());
  ArmCommand ask{};
  ask[1] = 0x0A;
  ask[2] = static_cast<uint8_t>(button);
  ArmCommand reply{};
  // The device answers for one button: bytes 2-5 of its reply are type, valueHigh, valueLow and
  // extra.
  if (SendArm(h.get(), ask, reply.data(), 0, 0) != 1) return info;
  info.type = reply[2];
  info.valueHigh = reply[3];
  info.valueLow = reply[4];
  info.extra = reply[5];
  return info;
}

KT_GAMING_BUTTON_INFO KT_GamingGetButtonDefaultInfo(unsigned int uid, unsigned int button) {
  KT_GAMING_BUTTON_INFO info{};
  const Gaming g = Find(uid);
  if (!g || button >= g.layout->buttons) return info;
  // The defaults come from the listed record's extraBuffer, at offset 20 + 4 × button, read while
  // the list lock is held.
  std::lock_guard<std::mutex> list(lib::DeviceListLock());
  const KT_ITEM_DEF* r = device::FindListedDeviceByUid(uid);
  if (!r || !r->extraBuffer) return info;
  const auto* e = static_cast<const uint8_t*>(r->extraBuffer) + 20 + 4 * button;
  info.type = e[0];
  info.valueHigh = e[1];
  info.valueLow = e[2];
  info.extra = e[3];
  return info;
}

int KT_GamingReloadButtonSetting(unsigned int uid) {
  KT_ITEM_DEF r{};
  if (!device::CopyRecordByUid(uid, r)) return 256;
  // Types 3-5 send their own reload. The DAR 2801 EEPROM B reloads with code 0x01, the single PAR
  // 2403 reloads through a framed command, and PAR 2403 receivers relay the reload to their
  // transmitter.
  switch (r.type) {
    case 3:
    case 4:
    case 5: {
      ScopedDeviceHandle h(Open(r));
      if (!h) return 0;
      if (r.type == 5)
        SendG4(h.get(), G4ButtonReload(), 0, device::kSendOnly);
      else
        SendArm(h.get(), ArmButtonReload(r.type), nullptr, 0, device::kSendOnly);
      return 1;
    }
    case KT_TYPE_DAR2801_EEPROM_B:
      return Dar2801Reload(uid, 0x01);
    case KT_TYPE_PAR2403_SINGLE:
      Par2403Framed(r, 0x01);
      return 256;
    case KT_TYPE_PAR2403_RX:
    case KT_TYPE_PAR2403_RX_B:
      PassReloadToTransmitter(r, 0x01);
      return 256;
    default:
      return 256;
  }
}

int KT_GamingGetMacroInfo(unsigned int uid, unsigned int index, KT_GAMING_MACRO_DEF* def, int withData) {
  // The index is checked before `def`, so a bad index returns 5 without touching `def`.
  if (index >= static_cast<unsigned int>(kMacroSlots)) return 5;
  if (!def) return 5;
  *def = KT_GAMING_MACRO_DEF{};
  const Gaming g = Find(uid);
  if (!g) return 256;
  uint8_t entry[4] = {};
  const int r = Read(uid, DirectoryAddress(*g.layout, static_cast<int>(index)), entry, 4);
  if (r != 1) return r;
  MacroSlot slot;
  // Both fields are stored low byte first. EntryPresent decides from the address alone.
  slot.address = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
  slot.total = static_cast<uint16_t>(entry[2] | (entry[3] << 8));
  slot.present = EntryPresent(slot.address);
  // An absent slot answers 1 with `def` all zero, including its index.
  if (!slot.present) return 1;
  // The mode byte sits apart from the 4-byte entry, so it takes a read of its own.
  if (Read(uid, ModeAddress(*g.layout, static_cast<int>(index)), &slot.mode, 1) != 1) return 0;
  FillEntry(uid, static_cast<int>(index), slot, withData != 0, *def, nullptr);
  return 1;
}

KT_GAMING_MACRO_LIST_DEF KT_GamingGetMacroList(unsigned int uid, int withData) {
  KT_GAMING_MACRO_LIST_DEF list{};
  const Gaming g = Find(uid);
  if (!g) return list;
  MacroDirectory dir{};
  // A failed directory read is not reported: the list simply comes back empty.
  ReadDirectory(uid, *g.layout, dir, &list, withData != 0);
  return list;
}

void KT_GamingFreeMacroList(KT_GAMING_MACRO_LIST_DEF& list) {
  for (KT_GAMING_MACRO_DEF& d : list.macros) {
    // The pointers are nulled after freeing, so a second call frees nothing further.
    std::free(d.data);
    d.data = nullptr;
    d.events = nullptr;
  }
}

int KT_GamingSaveMacro(unsigned int uid, unsigned int index, KT_GAMING_MACRO_DEF def, int async) {
  auto q = std::make_shared<SaveRequest>();
  q->uid = uid;
  q->index = index;
  q->def = def;
  // The request keeps no pointer of the caller's, and only `events` holds the copied bytes.
  q->def.data = nullptr;
  q->def.events = nullptr;
  // An event list longer than any memory can never be stored; the save reports that without
  // copying from the caller's pointer.
  if (def.events && def.eventLength > 0 && def.eventLength <= 0xFFFF)
    q->events.assign(def.events, def.events + def.eventLength);
  else if (!def.events)
    q->def.eventLength = 0;
  // The shared_ptr lets the lambda carry the request into the thread without copying the events
  // again.
  return RunMaybeAsync(async != 0, [q] { return RunSave(*q); });
}

int KT_GamingDeleteMacro(unsigned int uid, unsigned int index, int async) {
  // The checks run inside RunDelete, so when run asynchronously even a bad uid answers 1 here.
  return RunMaybeAsync(async != 0, [uid, index] { return RunDelete(uid, index); });
}

int KT_SetReportInterval(unsigned int uid, float milliseconds) {
  KT_ITEM_DEF r{};
  if (!device::CopyRecordByUid(uid, r)) return 256;
  // The code is written to address 60 and then reloaded with 0x02, in the way each family needs.
  // The memory write's result is not checked.
  uint8_t code = ReportIntervalCode(milliseconds);
  if (r.type == KT_TYPE_DAR2801_EEPROM_B) {
    KT_WriteEEPROM(uid, 60, &code, 1);
    // For the DAR 2801 EEPROM B, the answer is the reload's result. The PAR 2403 paths below
    // answer 1 whatever happens.
    return Dar2801Reload(uid, 0x02);
  }
  if (r.type == KT_TYPE_PAR2403_SINGLE) {
    KT_WriteEEPROM(uid, 60, &code, 1);
    Par2403Framed(r, 0x02);
    return 1;
  }
  if (IsPar2403Transmitter(r)) {
    KT_WriteEEPROM(uid, 60, &code, 1);
    PassReloadToTransmitter(r, 0x02);
    return 1;
  }
  // Any other family gets 256, with nothing written.
  return 256;
}
