// The exported gaming functions against simulated gaming devices of types 3, 4 and 5: what reaches
// device memory, what the device is told at once, and the macro store's saves and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/library_state.h"
#include "device/gaming/gaming_io.h"
#include "device/gaming/gaming_memory.h"
#include "device/gaming/macro_store.h"
#include "device/registry.h"
#include "device/sim/families/gaming_memory_firmware.h"
#include "device/sim/sim_backend.h"
#include "device/transport.h"

namespace kt::gaming {
namespace {

using Bytes = std::vector<uint8_t>;

// One macro progress event as the callback saw it.
struct MacroEvent {
  float percent;
  int flags;
};
// Process-wide collector for events. The library callback is a plain function with no context, so
// it reaches the single instance through Get, and the lock and condition variable let a test wait
// for events raised on another thread.
struct MacroEvents {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<MacroEvent> seen;
  static MacroEvents& Get() {
    static MacroEvents e;
    return e;
  }
  // Ignores every kind but macro progress, and copies percent out of the event data while the
  // callback runs, pairing it with the event's flags.
  static void Callback(KT_CALLBACK_EVENT ev) {
    if (ev.kind != KT_EVENT_MACRO_PROGRESS) return;
    const auto* p = static_cast<const KT_MACRO_PROGRESS_DEF*>(ev.data);
    MacroEvents& e = Get();
    std::lock_guard<std::mutex> g(e.lock);
    e.seen.push_back(MacroEvent{p->percent, ev.flags});
    e.changed.notify_all();
  }
  // Copies the events under the lock, so a test can inspect them while callbacks may still arrive.
  std::vector<MacroEvent> Snapshot() {
    std::lock_guard<std::mutex> g(lock);
    return seen;
  }
  // Waits up to five seconds for any recorded event whose flags equal the given value; returns
  // false on timeout.
  bool WaitForFlags(int flags) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(5), [&] {
      return std::any_of(seen.begin(), seen.end(), [&](const MacroEvent& m) { return m.flags == flags; });
    });
  }
};

// Clock stubs: sleeps return at once and time stays at 0, so transport waits cost nothing.
void NoSleep(uint32_t) {}
uint64_t Now() { return 0; }

class GamingIoTest : public ::testing::Test {
 protected:
  // Starts each test from an empty registry and library state, with no registration settle time
  // and with the stub clock, the HID opener and the event collector installed. The previous clock
  // and opener are kept for the destructor.
  GamingIoTest() {
    device::ResetRegistryForTesting();
    lib::ResetLibraryStateForTesting();
    device::SetRegistrationSettleMs(0);
    clock_ = device::SetTransportClock({NoSleep, Now});
    opener_ = device::SetDeviceOpener(device::HidDeviceOpener());
    lib::SetEventCallback(MacroEvents::Callback);
    MacroEvents::Get().seen.clear();
  }
  // Undoes the constructor's settings, putting the settle time back to 50 ms.
  ~GamingIoTest() override {
    lib::ResetLibraryStateForTesting();
    device::ResetRegistryForTesting();
    device::SetRegistrationSettleMs(50);
    device::SetTransportClock(clock_);
    device::SetDeviceOpener(opener_);
  }

  // A registered device of `type` whose memory chip holds `state`; the record's gaming block says
  // the current stage and profile and the memory end.
  unsigned int Add(int type, sim::GamingMemoryState state, uint32_t stage = 0, uint32_t profile = 0,
                   uint32_t memoryEnd = 0x2000) {
    // Builds the simulated device: type 5 gets G4 firmware with a 9-byte report, and types 3 and 4
    // get ARM firmware with a 64-byte report and generation 12 or 5.
    sim::SimDeviceSpec spec;
    spec.path = KT_TEXT("\\\\?\\hid#vid_1234&pid_5678#gaming&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    std::unique_ptr<sim::SimFirmware> fw;
    if (type == 5) {
      spec.caps = {1, 0xFF00, 0, 0, 9};
      auto g4 = std::make_unique<sim::GamingG4MemoryFirmware>(sim::GamingG4Params{}, std::move(state));
      g4_ = g4.get();
      fw = std::move(g4);
    } else {
      spec.caps = {1, 0xFF18, 0, 0, 64};
      sim::GamingArmParams p;
      p.generation = type == 3 ? 12 : 5;
      auto arm = std::make_unique<sim::GamingArmMemoryFirmware>(p, std::move(state));
      arm_ = arm.get();
      fw = std::move(arm);
    }
    // The backend takes the firmware, while arm_ or g4_ keeps a plain pointer to it for State.
    device_ = &backend_.Add(spec, std::move(fw));
    KT_ITEM_DEF r{};
    r.type = type;
    CopyTruncated(r.path, spec.path);
    r.workBuffer1 = device::AllocWorkBuffer(kImageSize);
    r.workBuffer2 = device::AllocWorkBuffer(kImageSize);
    r.extraBuffer = device::AllocWorkBuffer(256);
    // Before registration the record gets work buffers, the memory ops for its type, and the
    // gaming block's stage, profile and memory end; Add returns the uid that RegisterDevice gives
    // it.
    SetGamingMemoryOps(type, r.ops);
    SetGamingField(r, kCurrentStageOffset, stage);
    SetGamingField(r, kCurrentProfileOffset, profile);
    SetGamingField(r, kMemoryEndOffset, memoryEnd);
    return device::RegisterDevice(r);
  }
  // Uses the G4 firmware when one was added, else the ARM one.
  sim::GamingMemoryState& State() { return g4_ ? g4_->state() : arm_->state(); }
  std::vector<uint8_t>& Memory() { return State().memory; }
  // Commands the device received (report id first), without the memory traffic.
  std::vector<Bytes> Commands() {
    // Every set-feature report the current device received, memory reads and writes included.
    std::vector<Bytes> out;
    for (const auto& r : device_->Received(sim::SimRequest::kSetFeature)) out.push_back(r.bytes);
    return out;
  }
  // Classifies a report as memory traffic by its command bytes after the report id; the type 4
  // rule reads c[3], so reports must be at least four bytes long.
  static bool IsMemoryTraffic(int type, const Bytes& c) {
    if (type == 3) return c[1] == 0x02 || c[1] == 0x03;
    if (type == 4) return c[1] == 0x01 && (c[2] == 0x00 || c[2] == 0x03) && !(c[2] == 0x00 && c[3] == 0x01);
    return c[1] == 0x09 || (c[1] == 0x05 && (c[2] == 0x00 || c[2] == 0x02));
  }
  std::vector<Bytes> OtherCommands(int type) {
    std::vector<Bytes> out;
    for (const Bytes& c : Commands())
      if (!IsMemoryTraffic(type, c)) out.push_back(c);
    return out;
  }
  // Leading n bytes of a report; n must not exceed its size.
  static Bytes Lead(const Bytes& c, std::size_t n) { return Bytes(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n)); }

  sim::SimBackend backend_;
  // Declared after backend_, so the backend exists when it is installed and outlives the
  // installation, since members are destroyed in reverse order.
  sim::ScopedHidBackend installed_{backend_};
  sim::SimDevice* device_ = nullptr;
  sim::GamingArmMemoryFirmware* arm_ = nullptr;
  sim::GamingG4MemoryFirmware* g4_ = nullptr;
  device::TransportClock clock_{};
  device::DeviceOpener opener_{};
};

// --- DPI ---------------------------------------------------------------------------------------

TEST_F(GamingIoTest, DpiInfoReadsStagesAndAutoSpeedAndStage4TouchesNothing) {
  sim::GamingMemoryState s;
  s.memory[3 + 4] = 0x21;  // stage 2 X (types 3/4)
  s.memory[4 + 4] = 0x22;
  s.memory[15] = 0x04;     // automatic speed on for stage 2
  const unsigned int uid = Add(3, s);
  // Stage 4 is out of range: the info is all zero and nothing is sent to the device.
  const KT_GAMING_DPI_INFO none = KT_GamingGetDpiInfo(uid, 4);
  EXPECT_EQ(none.x, 0);
  EXPECT_TRUE(Commands().empty());
  const KT_GAMING_DPI_INFO info = KT_GamingGetDpiInfo(uid, 2);
  EXPECT_EQ(info.x, 0x21);
  EXPECT_EQ(info.y, 0x22);
  // flags 1 reports automatic speed from bit 2 of byte 15; stage 1's bit is clear.
  EXPECT_EQ(info.flags, 1u);
  EXPECT_EQ(KT_GamingGetDpiInfo(uid, 1).flags, 0u);
  const KT_ITEM_DEF r = KT_GetDeviceInfoByUinqueID(uid);
  // Reading a stage also fills the record's gaming block at four bytes per stage, so stage 2 sits
  // at offset + 8.
  EXPECT_EQ(GamingField(r, kStageXOffset + 8), 0x21u);
  EXPECT_EQ(GamingField(r, kStageYOffset + 8), 0x22u);
  // An unknown uid gives zero info.
  EXPECT_EQ(KT_GamingGetDpiInfo(uid + 1000, 1).x, 0);
}

// For each type, saving a stage that is not current only writes memory, while saving the current
// stage also sends one non-memory command carrying x and y. Stage 4 is refused with 5.
TEST_F(GamingIoTest, SaveDpiWritesMemoryAndTellsTheDeviceOnlyForTheCurrentStage) {
  struct Case {
    int type;
    uint32_t xAddress;  // of stage 1
    Bytes now;          // leading bytes of the stage command for x=0x31 y=0x32
  } cases[] = {
      {3, 5, {1, 0x10, 0x31, 0x32}},
      {4, 5, {1, 0x01, 0x07, 0x01, 0x31, 0x32}},
      {5, 6, {0, 0x04, 0x01, 0x00, 0x31, 0x32, 0x00, 0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Each case starts from an empty registry, so the device added next is the only one.
    device::ResetRegistryForTesting();
    sim::SimBackend fresh;
    const unsigned int uid = Add(c.type, sim::GamingMemoryState{}, /*stage=*/1);
    EXPECT_EQ(KT_GamingSaveDPI(uid, 0, 0x11, 0x12), 1);  // another stage: memory only
    EXPECT_TRUE(OtherCommands(c.type).empty());
    // Stages are two bytes apart, so stage 0's X sits two bytes before stage 1's.
    EXPECT_EQ(Memory()[c.xAddress - 2], 0x11);
    EXPECT_EQ(KT_GamingSaveDPI(uid, 1, 0x31, 0x32), 1);
    EXPECT_EQ(Memory()[c.xAddress], 0x31);
    EXPECT_EQ(Memory()[c.xAddress + 1], 0x32);
    const auto others = OtherCommands(c.type);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(Lead(others[0], c.now.size()), c.now);
    EXPECT_EQ(KT_GamingSaveDPI(uid, 4, 1, 1), 5);
    EXPECT_EQ(KT_GamingGetDpiInfo(uid, 1).x, 0x31);
    EXPECT_TRUE(device_->Errors().empty());
  }
}

// Byte 15 holds one automatic speed bit per stage, and bit 0 of byte 14 is angle snapping. 0x0A
// becomes 0x0B (set stage 0), then 0x03 (clear stage 3), then 0x07 (set stage 2), and the upper
// bits of 0xF0 survive the snapping changes.
TEST_F(GamingIoTest, AutoSpeedAndAngleSnappingChangeOnlyTheirBits) {
  sim::GamingMemoryState s;
  s.memory[14] = 0xF0;
  s.memory[15] = 0x0A;
  const unsigned int uid = Add(4, s, /*stage=*/2);
  EXPECT_EQ(KT_GamingEnableAutoSpeed(uid, 0, 1), 1);  // not the current stage: no reload
  EXPECT_EQ(Memory()[15], 0x0B);
  EXPECT_TRUE(OtherCommands(4).empty());
  EXPECT_EQ(KT_GamingEnableAutoSpeed(uid, 3, 0), 1);
  EXPECT_EQ(Memory()[15], 0x03);
  EXPECT_EQ(KT_GamingEnableAutoSpeed(uid, 2, 1), 1);  // current stage: reload
  EXPECT_EQ(Memory()[15], 0x07);
  ASSERT_EQ(OtherCommands(4).size(), 1u);
  EXPECT_EQ(Lead(OtherCommands(4)[0], 4), (Bytes{1, 0x01, 0x04, 0x02}));
  EXPECT_EQ(KT_GamingEnableAutoSpeed(uid, 4, 1), 5);
  EXPECT_EQ(KT_GamingEnableAngleSnapping(uid, 1), 1);
  EXPECT_EQ(Memory()[14], 0xF1);
  EXPECT_EQ(KT_GamingEnableAngleSnapping(uid, 0), 1);
  EXPECT_EQ(Memory()[14], 0xF0);
  EXPECT_EQ(OtherCommands(4).size(), 3u);  // each snapping change reloads
}

// On type 5, automatic speed is refused with 256, and angle snapping uses bit 0 of byte 15 and
// sends one reload.
TEST_F(GamingIoTest, G4HasAngleSnappingAt15AndNoAutoSpeed) {
  sim::GamingMemoryState s;
  s.memory[15] = 0x80;
  const unsigned int uid = Add(5, s);
  EXPECT_EQ(KT_GamingEnableAutoSpeed(uid, 0, 1), 256);
  EXPECT_EQ(KT_GamingEnableAngleSnapping(uid, 1), 1);
  EXPECT_EQ(Memory()[15], 0x81);
  const auto others = OtherCommands(5);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(Lead(others[0], 8), (Bytes{0, 0x08, 0x02, 0, 0, 0, 0x0C, 0x12}));
}

// --- Buttons -----------------------------------------------------------------------------------

TEST_F(GamingIoTest, ButtonTablesPerFamily) {
  // Each case gives where the type byte of profile 2, button 3 lies. The stride equals the button
  // count, so each field is a block holding that field for every button, and the value and extra
  // bytes follow one stride apart.
  struct Case {
    int type;
    uint32_t address;  // type byte of profile 2, button 3
    uint32_t stride;   // to the next field
    Bytes now;         // what the current profile's change sends
    unsigned int buttons;
  } cases[] = {
      {3, 64 + 320 + 3, 32, {1, 0x0B, 3, 9, 0x21, 0x05, 0}, 32},
      {4, 64 + 256 + 3, 24, {1, 0x01, 0x06, 0x01, 3, 9, 0x21, 0x05, 0}, 24},
      {5, 48 + 192 + 3, 16, {0, 0x08, 0x00, 0, 0, 0, 0x0C, 0x12}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    device::ResetRegistryForTesting();
    const unsigned int uid = Add(c.type, sim::GamingMemoryState{}, 0, /*profile=*/2);
    // Profile 1 is not current (the record says 2), so this change must not reach the device.
    EXPECT_EQ(KT_GamingSetButtonType(uid, 1, 3, 2, 4, 5, 6), 1);  // not current: memory only
    EXPECT_TRUE(OtherCommands(c.type).empty());
    EXPECT_EQ(KT_GamingSetButtonType(uid, 2, 3, 9, 0x21, 0x05, 0), 1);
    EXPECT_EQ(Memory()[c.address], 9);
    EXPECT_EQ(Memory()[c.address + c.stride], 0x21);
    EXPECT_EQ(Memory()[c.address + 2 * c.stride], 0x05);
    EXPECT_EQ(Memory()[c.address + 3 * c.stride], 0);
    const auto others = OtherCommands(c.type);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(Lead(others[0], c.now.size()), c.now);
    const KT_GAMING_BUTTON_INFO back = KT_GamingGetButtonInfo(uid, 1, 3);
    EXPECT_EQ((Bytes{back.type, back.valueHigh, back.valueLow, back.extra}), (Bytes{2, 4, 5, 6}));
    // Profile 5 and a button index equal to the count are out of range and give 5.
    EXPECT_EQ(KT_GamingSetButtonType(uid, 5, 0, 1, 1, 1, 1), 5);
    EXPECT_EQ(KT_GamingSetButtonType(uid, 0, c.buttons, 1, 1, 1, 1), 5);
    EXPECT_EQ(KT_GamingGetButtonInfo(uid, 0, c.buttons).type, 0);
    EXPECT_TRUE(device_->Errors().empty());
  }
}

// On type 3 the memory button setter sends a 0x0B command with the button and its four values;
// button 32, one past the last, sends nothing.
TEST_F(GamingIoTest, ButtonMemoryCommandsOfType3) {
  sim::GamingMemoryState s;
  s.defaults[4 * 5] = 7;
  s.defaults[4 * 5 + 3] = 0x44;
  const unsigned int uid = Add(3, s);
  EXPECT_EQ(KT_GamingSetButtonTypeMemory(uid, 5, 1, 2, 3, 4), 256);  // even though it was sent
  const auto others = OtherCommands(3);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(Lead(others[0], 7), (Bytes{1, 0x0B, 5, 1, 2, 3, 4}));
  EXPECT_EQ(KT_GamingSetButtonTypeMemory(uid, 32, 1, 2, 3, 4), 256);
  EXPECT_EQ(OtherCommands(3).size(), 1u);
  // Reads the defaults at four bytes per button: the type at 4*5 and the extra byte at 4*5+3.
  const KT_GAMING_BUTTON_INFO b = KT_GamingGetButtonInfoMemory(uid, 5);
  EXPECT_EQ(b.type, 7);
  EXPECT_EQ(b.extra, 0x44);
}

// Reads the gaming block straight from an open handle, without registering. Stage 0's X comes from
// memory byte 4; the current stage, the profile and stage 1's X and Y come from the device's
// state; the defaults land in the extra buffer from offset 20, so button 15's type sits at 20 +
// 60.
TEST_F(GamingIoTest, ProbeReadsFillTheGamingBlockAndDefaults) {
  sim::GamingMemoryState s(sim::GamingMemoryState{});
  s.memory.assign(0x4000, 0);  // 16 KiB chip: the aliasing search ends at 0x3FFE
  s.memory[4] = 0x40;  // stage 0 X of type 5
  s.currentStage = 1;
  s.currentProfile = 3;
  s.stageX = 0x51;
  s.stageY = 0x52;
  s.defaults[4 * 15] = 0x0C;
  s.defaults[4 * 15 + 2] = 0x0D;
  sim::SimDeviceSpec spec;
  spec.path = KT_TEXT("\\\\?\\hid#vid_1234&pid_9999#g4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  spec.caps = {1, 0xFF00, 0, 0, 9};
  auto g4 = std::make_unique<sim::GamingG4MemoryFirmware>(sim::GamingG4Params{}, std::move(s));
  auto* model = g4.get();
  backend_.Add(spec, std::move(g4));
  KT_ITEM_DEF r{};
  r.type = 5;
  r.workBuffer1 = device::AllocWorkBuffer(kImageSize);
  r.workBuffer2 = device::AllocWorkBuffer(kImageSize);
  r.extraBuffer = device::AllocWorkBuffer(256);
  device::ScopedDeviceHandle h(device::OpenDeviceHandle(spec.path.c_str()));
  ASSERT_TRUE(h);
  ASSERT_TRUE(ReadGamingBlock(h.get(), r, {}));
  EXPECT_EQ(GamingField(r, kStageXOffset), 0x40u);
  EXPECT_EQ(GamingField(r, kCurrentStageOffset), 1u);
  EXPECT_EQ(GamingField(r, kCurrentProfileOffset), 3u);
  EXPECT_EQ(GamingField(r, kStageXOffset + 4), 0x51u);
  EXPECT_EQ(GamingField(r, kStageYOffset + 4), 0x52u);
  EXPECT_EQ(GamingField(r, kMemoryEndOffset), 0x3FFEu);
  const auto* e = static_cast<const uint8_t*>(r.extraBuffer);
  EXPECT_EQ(e[20 + 60], 0x0C);
  EXPECT_EQ(e[20 + 62], 0x0D);
  EXPECT_EQ(model->state().memory[0x3FFE], 0x12);  // the marker stays behind
  EXPECT_TRUE(backend_.Errors().empty());
  // The record is never registered, so its buffers are freed here by hand.
  device::FreeWorkBuffer(r.workBuffer1);
  device::FreeWorkBuffer(r.workBuffer2);
  device::FreeWorkBuffer(r.extraBuffer);
}

// Each family sends its button and DPI reloads in its own report layout; an unknown uid gives 256
// for both.
TEST_F(GamingIoTest, ReloadsGoOutInEachFamilysOwnReport) {
  struct Case {
    int type;
    Bytes buttons;  // leading bytes of the button reload
    Bytes dpi;      // and of the DPI reload
  } cases[] = {
      {3, {1, 0x14, 0}, {1, 0x16, 0}},
      {4, {1, 0x01, 0x04, 0x00}, {1, 0x01, 0x04, 0x02}},
      {5, {0, 0x08, 0x00, 0, 0, 0, 0x0C, 0x12}, {0, 0x08, 0x02, 0, 0, 0, 0x0C, 0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    device::ResetRegistryForTesting();
    const unsigned int uid = Add(c.type, sim::GamingMemoryState{});
    EXPECT_EQ(KT_GamingReloadButtonSetting(uid), 1);
    EXPECT_EQ(KT_GamingReloadDpiSetting(uid), 1);
    const auto sent = Commands();
    // Exactly two reports: a reload carries no memory traffic.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Lead(sent[0], c.buttons.size()), c.buttons);
    EXPECT_EQ(Lead(sent[1], c.dpi.size()), c.dpi);
    EXPECT_TRUE(device_->Errors().empty());
  }
  EXPECT_EQ(KT_GamingReloadButtonSetting(12345), 256);
  EXPECT_EQ(KT_GamingReloadDpiSetting(12345), 256);
}

// --- Macros ------------------------------------------------------------------------------------

// Places a stored macro (name length n, name, events) in memory and its directory entry.
void PutMacro(sim::GamingMemoryState& s, const GamingLayout& l, int index, uint16_t address, const std::string& name,
              const Bytes& events, uint8_t mode = 8) {
  // The stored form is one length byte, the name, then the events, so name "a" with 98 events
  // takes 100 bytes.
  Bytes stored{static_cast<uint8_t>(name.size())};
  stored.insert(stored.end(), name.begin(), name.end());
  stored.insert(stored.end(), events.begin(), events.end());
  std::copy(stored.begin(), stored.end(), s.memory.begin() + address);
  // The directory entry holds the address and the total size, each little-endian over two bytes;
  // the mode byte lives separately.
  const uint32_t d = DirectoryAddress(l, index);
  s.memory[d] = static_cast<uint8_t>(address & 0xFF);
  s.memory[d + 1] = static_cast<uint8_t>(address >> 8);
  s.memory[d + 2] = static_cast<uint8_t>(stored.size() & 0xFF);
  s.memory[d + 3] = static_cast<uint8_t>(stored.size() >> 8);
  s.memory[ModeAddress(l, index)] = mode;
}
// Parses the directory from memory as it is now, so it sees the store's changes.
MacroSlot SlotOf(const std::vector<uint8_t>& mem, const GamingLayout& l, int index) {
  return ParseDirectory(std::span<const uint8_t>(mem.data() + l.macroDirectory, kDirectoryBytes))[static_cast<std::size_t>(index)];
}
// Events count up from 0xA0 so their placement can be checked. storage must outlive the def, whose
// events point into it, and the name is cut at 32 bytes with no terminator added.
KT_GAMING_MACRO_DEF NewMacro(const std::string& name, std::size_t events, uint8_t mode, Bytes& storage) {
  storage.assign(events, 0);
  for (std::size_t i = 0; i < events; ++i) storage[i] = static_cast<uint8_t>(0xA0 + i);
  KT_GAMING_MACRO_DEF def{};
  def.mode = mode;
  std::memcpy(def.name, name.data(), std::min<std::size_t>(name.size(), 32));
  def.eventLength = static_cast<int32_t>(events);
  def.events = storage.data();
  return def;
}

// A 40-character name with 3 events gives a total of 1 + 40 + 3 = 44 and events at 1400 + 1 + 40 =
// 1441. The def's 32-byte name field keeps only the first 32 characters.
TEST_F(GamingIoTest, MacroInfoAndListReadTheStore) {
  const GamingLayout& l = *LayoutOf(3);
  sim::GamingMemoryState s;
  PutMacro(s, l, 0, 1400, std::string(40, 'Q'), {1, 2, 3}, 9);  // a name longer than the def holds
  const uint32_t d1 = DirectoryAddress(l, 1);
  s.memory[d1] = 0xFF;
  s.memory[d1 + 1] = 0xFF;  // empty
  const unsigned int uid = Add(3, s);
  KT_GAMING_MACRO_DEF def{};
  // Index 80 is out of range; slot 1, marked empty by FFFF, reports present 0 and address 0.
  EXPECT_EQ(KT_GamingGetMacroInfo(uid, 80, &def, 0), 5);
  EXPECT_EQ(KT_GamingGetMacroInfo(uid, 1, &def, 0), 1);
  EXPECT_EQ(def.present, 0);
  EXPECT_EQ(def.address, 0);
  // The last argument 1 asks for the events too; the copy in def.data is then freed with
  // KT_MISC_FreeBuffer.
  ASSERT_EQ(KT_GamingGetMacroInfo(uid, 0, &def, 1), 1);
  EXPECT_EQ(def.present, 1);
  EXPECT_EQ(def.mode, 9);
  EXPECT_EQ(def.address, 1400);
  EXPECT_EQ(def.totalLength, 44);
  EXPECT_EQ(def.eventAddress, 1441);
  EXPECT_EQ(def.eventLength, 3);
  EXPECT_EQ(std::string(def.name, 32), std::string(32, 'Q'));
  ASSERT_NE(def.events, nullptr);
  EXPECT_EQ(Bytes(def.events, def.events + 3), (Bytes{1, 2, 3}));
  KT_MISC_FreeBuffer(def.data);

  KT_GAMING_MACRO_LIST_DEF list = KT_GamingGetMacroList(uid, 1);
  EXPECT_EQ(list.macros[0].eventAddress, 1441);
  EXPECT_EQ(list.macros[79].index, 79);
  EXPECT_EQ(list.macros[1].present, 0);
  KT_GamingFreeMacroList(list);
  EXPECT_EQ(list.macros[0].data, nullptr);

  // A macro button names its macro (at most 62 bytes of it).
  const uint32_t b = ButtonAddress(l, 0, 4, 0);
  // Type 8 makes button 4 a macro button, whose two value bytes give event address 1441, low byte
  // first.
  KT_GamingSetButtonType(uid, 0, 4, 8, 1441 & 0xFF, 1441 >> 8, 0);
  (void)b;
  const KT_GAMING_BUTTON_INFO info = KT_GamingGetButtonInfo(uid, 0, 4);
  EXPECT_EQ(info.macroKey, 1441u);
  EXPECT_EQ(std::string(info.name), std::string(40, 'Q'));
}

// The new macro takes 1 + 32 + 40 = 73 bytes, because the name is stored in a 32-byte field
// (memory[1300] is 32). The 50-byte gap is too small, and of the gaps that fit, the 100 bytes at
// 1300 are chosen, so the events run from 1333 to 1372.
TEST_F(GamingIoTest, SaveGoesIntoTheSmallestGapThatFitsAndRewiresNothingElse) {
  const GamingLayout& l = *LayoutOf(4);
  sim::GamingMemoryState s;
  PutMacro(s, l, 0, 1200, "a", Bytes(98, 1));  // 1200-1300
  PutMacro(s, l, 1, 1400, "b", Bytes(98, 2));  // 1400-1500: gap of 100 before it
  PutMacro(s, l, 2, 1550, "c", Bytes(48, 3));  // 1550-1600: gap of 50 before it
  const unsigned int uid = Add(4, s, 0, 0, 0x0800);
  Bytes events;
  const KT_GAMING_MACRO_DEF def = NewMacro("new", 40, 9, events);  // needs 73 bytes
  EXPECT_EQ(KT_GamingSaveMacro(uid, 5, def, 0), 1);
  const MacroSlot slot = SlotOf(Memory(), l, 5);
  EXPECT_EQ(slot.address, 1300);
  EXPECT_EQ(slot.total, 73);
  EXPECT_EQ(Memory()[ModeAddress(l, 5)], 9);
  EXPECT_EQ(Memory()[1300], 32);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Memory()[1301]), 3), "new");
  EXPECT_EQ(Memory()[1333], 0xA0);
  EXPECT_EQ(Memory()[1372], 0xA0 + 39);
  EXPECT_EQ(SlotOf(Memory(), l, 1).address, 1400);  // nothing else moved
  // Progress never passes 100, and the last event is done at 100.
  const auto ev = MacroEvents::Get().Snapshot();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().flags, KT_MACRO_DONE);
  EXPECT_FLOAT_EQ(ev.back().percent, 100.0f);
  for (const MacroEvent& e : ev) EXPECT_LE(e.percent, 100.0f);
  EXPECT_TRUE(device_->Errors().empty());
}

// Index 255 puts the macro in the first empty slot, 2, and the mode becomes 8 although the def
// asks for 3. "a" ends at 1024 + 12 = 1036, where the 38-byte macro fits before 1100.
TEST_F(GamingIoTest, SaveWithIndex255TakesTheFirstEmptySlotAndModeDefaultsTo8) {
  const GamingLayout& l = *LayoutOf(5);
  sim::GamingMemoryState s;
  PutMacro(s, l, 0, 1024, "a", Bytes(10, 1));
  PutMacro(s, l, 1, 1100, "b", Bytes(10, 1));
  const unsigned int uid = Add(5, s, 0, 0, 0x1000);
  Bytes events;
  const KT_GAMING_MACRO_DEF def = NewMacro("x", 5, 3, events);
  EXPECT_EQ(KT_GamingSaveMacro(uid, 255, def, 0), 1);
  EXPECT_TRUE(SlotOf(Memory(), l, 2).present);
  EXPECT_EQ(Memory()[ModeAddress(l, 2)], 8);
  EXPECT_EQ(SlotOf(Memory(), l, 2).address, 1036);  // the gap right after "a"
}

// The macro needs 1 + 32 + 87 = 120 bytes, more than any single gap, so the store packs "a" to
// 1360 and "b" to 1380 and puts the new one at 1400. Event addresses move by 40 and 120 (1402 to
// 1362, 1502 to 1382), and the buttons running them are rewritten.
TEST_F(GamingIoTest, SaveCompactsWhenNoSingleGapIsLargeEnoughAndButtonsFollow) {
  const GamingLayout& l = *LayoutOf(3);
  sim::GamingMemoryState s;
  PutMacro(s, l, 0, 1400, "a", Bytes(18, 0x11), 10);  // 1400-1420, events at 1402
  PutMacro(s, l, 1, 1500, "b", Bytes(18, 0x22));      // 1500-1520, events at 1502
  // Free: 1360-1400 (40), 1420-1500 (80), 1520-1600 (80): 200 in all, no gap of 120.
  const unsigned int uid = Add(3, s, 0, /*profile=*/1, 1600);
  KT_GamingSetButtonType(uid, 1, 0, 10, 1402 & 0xFF, 1402 >> 8, 0);  // runs "a"
  KT_GamingSetButtonType(uid, 4, 7, 8, 1502 & 0xFF, 1502 >> 8, 0);   // runs "b"
  const std::size_t before = OtherCommands(3).size();
  Bytes events;
  const KT_GAMING_MACRO_DEF def = NewMacro("big", 87, 8, events);  // needs 120
  EXPECT_EQ(KT_GamingSaveMacro(uid, 7, def, 0), 1);
  EXPECT_EQ(SlotOf(Memory(), l, 0).address, 1360);
  EXPECT_EQ(SlotOf(Memory(), l, 1).address, 1380);
  EXPECT_EQ(SlotOf(Memory(), l, 7).address, 1400);
  EXPECT_EQ(Memory()[1362], 0x11);
  EXPECT_EQ(Memory()[1382], 0x22);
  EXPECT_EQ(Memory()[ModeAddress(l, 0)], 10);  // mode kept
  // Buttons now point at the new event addresses.
  KT_GAMING_BUTTON_INFO a = KT_GamingGetButtonInfo(uid, 1, 0);
  // valueHigh holds the low byte of the address, as it was passed to the setter.
  EXPECT_EQ(a.valueHigh + 256 * a.valueLow, 1362);
  EXPECT_EQ(a.type, 10);
  KT_GAMING_BUTTON_INFO b = KT_GamingGetButtonInfo(uid, 4, 7);
  EXPECT_EQ(b.valueHigh + 256 * b.valueLow, 1382);
  // The current profile (1) had a moved button: the device heard it and a button reload.
  const auto others = OtherCommands(3);
  // Profile 1 is current and had a moved button, so new commands went out, the last of them a 0x14
  // button reload.
  ASSERT_GT(others.size(), before);
  EXPECT_EQ(others.back()[1], 0x14);
  bool saw30 = false;
  // A progress event at exactly 30 percent must appear.
  for (const MacroEvent& e : MacroEvents::Get().Snapshot()) saw30 = saw30 || e.percent == 30.0f;
  EXPECT_TRUE(saw30);
}

// All 80 slots hold 10-byte macros from 1200 to 2000, and memory ends at 0x4000. Each refusal must
// return its code, end with its flags and leave memory untouched; an unknown uid gives 256.
TEST_F(GamingIoTest, SaveRefusals) {
  const GamingLayout& l = *LayoutOf(4);
  sim::GamingMemoryState s;
  for (int i = 0; i < kMacroSlots; ++i) PutMacro(s, l, i, static_cast<uint16_t>(1200 + 10 * i), "m", Bytes(8, 0));
  const unsigned int uid = Add(4, s, 0, 0, 0x4000);
  Bytes events;
  KT_GAMING_MACRO_DEF def = NewMacro("x", 4, 8, events);
  struct Case {
    unsigned int index;
    int32_t eventLength;
    int result;
    int flags;
  } cases[] = {
      {80, 4, 5, KT_MACRO_BAD_REQUEST},
      {3, 0, 5, KT_MACRO_BAD_REQUEST},
      {255, 4, 5, KT_MACRO_BAD_REQUEST},  // every slot holds a macro
      {3, 0x3900, 32, KT_MACRO_NO_MEMORY},  // free: 0x4000 - 1200 - 800
      {3, 0x7FFFFFFF, 32, KT_MACRO_NO_MEMORY},  // larger than any memory; never copied
  };
  for (const Case& c : cases) {
    MacroEvents::Get().seen.clear();
    const std::vector<uint8_t> memory_before = Memory();
    def.eventLength = c.eventLength;
    // The library copies eventLength bytes from the caller (up to 0xFFFF): give it that many.
    if (c.eventLength > 0 && c.eventLength <= 0xFFFF) {
      // For 0x7FFFFFFF the buffer keeps its previous size, so the call must refuse before copying.
      events.resize(static_cast<std::size_t>(c.eventLength));
      def.events = events.data();
    }
    EXPECT_EQ(KT_GamingSaveMacro(uid, c.index, def, 0), c.result) << c.index << " " << c.eventLength;
    const auto ev = MacroEvents::Get().Snapshot();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().flags, c.flags);
    EXPECT_EQ(Memory(), memory_before);
  }
  EXPECT_EQ(KT_GamingSaveMacro(uid + 1000, 3, def, 0), 256);
}

// The last argument 1 makes the delete run in the background: the call returns 1 at once, and the
// test waits for the done event. Buttons of types 9 and 8 that pointed at 1104 go back to type 0,
// while the type 2 button with the same value stays.
TEST_F(GamingIoTest, AsyncDeleteClearsTheEntryAndTheButtonsThatRanIt) {
  const GamingLayout& l = *LayoutOf(5);
  sim::GamingMemoryState s;
  // Events start at 1100 + 1 + 3 = 1104.
  PutMacro(s, l, 4, 1100, "del", Bytes(5, 7));  // events at 1104
  const unsigned int uid = Add(5, s, 0, /*profile=*/0, 0x1000);
  KT_GamingSetButtonType(uid, 0, 2, 9, 1104 & 0xFF, 1104 >> 8, 0);
  KT_GamingSetButtonType(uid, 3, 1, 8, 1104 & 0xFF, 1104 >> 8, 0);
  KT_GamingSetButtonType(uid, 3, 2, 2, 1104 & 0xFF, 1104 >> 8, 0);  // not a macro button
  EXPECT_EQ(KT_GamingDeleteMacro(uid, 4, 1), 1);
  ASSERT_TRUE(MacroEvents::Get().WaitForFlags(KT_MACRO_DONE));
  EXPECT_FALSE(SlotOf(Memory(), l, 4).present);
  EXPECT_EQ(Memory()[1101], 'd');  // the stored bytes stay
  EXPECT_EQ(KT_GamingGetButtonInfo(uid, 0, 2).type, 0);
  EXPECT_EQ(KT_GamingGetButtonInfo(uid, 3, 1).type, 0);
  EXPECT_EQ(KT_GamingGetButtonInfo(uid, 3, 2).type, 2);
  // An unknown uid and index 80 both give 256 here, not the 5 the save path uses.
  EXPECT_EQ(KT_GamingDeleteMacro(uid + 1000, 4, 0), 256);
  EXPECT_EQ(KT_GamingDeleteMacro(uid, 80, 0), 256);
}

// --- Caching -------------------------------------------------------------------------------------

TEST_F(GamingIoTest, RepeatedReadsAboveTheThresholdComeFromTheImage) {
  // Reads from address 32 up are served from the cached image after the first one, so repeating
  // one sends nothing.
  const unsigned int uid = Add(3, sim::GamingMemoryState{});
  uint8_t buf[40];
  ASSERT_EQ(KT_ReadEEPROM(uid, 100, buf, 40), 1);
  const std::size_t after_first = Commands().size();
  ASSERT_EQ(KT_ReadEEPROM(uid, 100, buf, 40), 1);
  EXPECT_EQ(Commands().size(), after_first);
  ASSERT_EQ(KT_ReadEEPROM(uid, 0, buf, 16), 1);  // below 32: always the device
  ASSERT_EQ(KT_ReadEEPROM(uid, 0, buf, 16), 1);
  // Each read below address 32 sends one more command, so two reads add two.
  EXPECT_EQ(Commands().size(), after_first + 2);
  uint8_t w = 5;
  ASSERT_EQ(KT_WriteEEPROM(uid, 120, &w, 1), 1);
  const std::size_t after_write = Commands().size();
  ASSERT_EQ(KT_ReadEEPROM(uid, 100, buf, 40), 1);  // the written byte is asked again
  // After the write, the next read costs one more command and returns the written byte at buf[20],
  // which is address 120.
  EXPECT_EQ(Commands().size(), after_write + 1);
  EXPECT_EQ(buf[20], 5);
}

}  // namespace
}  // namespace kt::gaming
