// Exported device operations: dispatch through the record's slots, result codes 1 / 0 / 256, the
// device I/O lock, opening the device and the refresh threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "registry_fixture.h"

namespace kt::test {
namespace {

using device::RegisterDevice;

// Drives the exported device operations against two registered records: full_, whose slots all
// come from RecordingOps and which owns two 16-byte work buffers, and bare_, a type-254 record
// with no slot set. Opener is installed as the device opener; it counts opens and closes or
// refuses to open, and OpLog shows which slot ran with which arguments. Simple setters answer 256
// when the record or slot is missing and 1 after the call. Pairing, RF test and EEPROM transfers
// open the device before the slot and close it after, answering 0 when opening fails. The refresh
// tests check events 6 and 7 raised from the refresh threads.
const char* const kPath = "\\\\?\\hid#vid_1111&pid_0001&mi_00#7&aaaa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char* const kPath2 = "\\\\?\\hid#vid_2222&pid_0002&mi_00#7&bbbb&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A fake device handle store: records opens and closes.
struct Opener {
  // These are function-local statics because Open and Close are handed over as plain function
  // pointers and cannot capture state. SetUp resets them since they outlive each test.
  static std::atomic<int>& Opens() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<int>& Closes() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<bool>& Fail() {
    static std::atomic<bool> f{false};
    return f;
  }
  static KT_HANDLE Open(const KT_WCHAR* path) {
    // A failure flag, a null path or an empty path each give a null handle, which the operations
    // treat as a failed open.
    if (Fail() || !path || path[0] == 0) return nullptr;
    ++Opens();
    // A fixed non-null handle, so Close can check that it gets back exactly what Open returned.
    return reinterpret_cast<KT_HANDLE>(static_cast<uintptr_t>(0x1000));
  }
  static void Close(KT_HANDLE h) {
    EXPECT_EQ(h, reinterpret_cast<KT_HANDLE>(static_cast<uintptr_t>(0x1000)));
    ++Closes();
  }
};

class Operations : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    Opener::Opens() = 0;
    Opener::Closes() = 0;
    Opener::Fail() = false;
    device::SetDeviceOpener(device::DeviceOpener{&Opener::Open, &Opener::Close});
    KT_ITEM_DEF full = MakeRecord(2, kPath, 5);
    full.ops = RecordingOps();
    full.workBuffer1 = device::AllocWorkBuffer(16);
    full.workBuffer2 = device::AllocWorkBuffer(16);
    full_ = RegisterDevice(full);
    bare_ = RegisterDevice(MakeRecord(254, kPath2));
    // Registration may already call slots, such as the mask programming, so the log starts empty
    // for each test.
    OpLog::Get().Clear();
  }
  unsigned int full_ = 0;  // every slot set
  unsigned int bare_ = 0;  // no slot set
};

// The operations that answer 256 for a missing record or slot, 1 after calling the slot.
struct SimpleOpCase {
  const char* label;
  const char* op;
  // Calls the exported operation for a given uid; a, b, c and model are the arguments the slot is
  // expected to record.
  std::function<int(unsigned int)> call;
  unsigned int a, b, c;
  int model;
};
class SimpleOps : public Operations, public ::testing::WithParamInterface<SimpleOpCase> {};

TEST_P(SimpleOps, CallTheSlotOrAnswer256) {
  const SimpleOpCase& c = GetParam();
  // uid 999 has no record and bare_ has no slot: both answer 256 and neither reaches OpLog.
  EXPECT_EQ(c.call(999), 256) << c.label;
  EXPECT_EQ(c.call(bare_), 256) << c.label;
  EXPECT_TRUE(OpLog::Get().Calls().empty()) << c.label;
  EXPECT_EQ(c.call(full_), 1) << c.label;
  const auto calls = OpLog::Get().Calls();
  ASSERT_EQ(calls.size(), 1u) << c.label;
  EXPECT_EQ(calls[0].op, c.op);
  EXPECT_EQ(calls[0].uid, full_);
  EXPECT_EQ(calls[0].a, c.a);
  EXPECT_EQ(calls[0].b, c.b);
  EXPECT_EQ(calls[0].c, c.c);
  EXPECT_EQ(calls[0].model, c.model);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleOps,
    ::testing::Values(
        SimpleOpCase{"mask", "mask", [](unsigned int u) { return KT_SetButtonMask(u, 0x1c, 1, 7, 33); }, 0x1c, 1, 7,
                     33},
        SimpleOpCase{"state", "state", [](unsigned int u) { return KT_SetDeviceState(u, 6); }, 6, 0, 0, 0},
        SimpleOpCase{"temp dpi", "tempdpi", [](unsigned int u) { return KT_SetTempDPI(u, 3, 250); }, 3, 250, 0,
                     0}),
    [](const auto& p) { return "Case" + std::to_string(p.index); });

TEST_F(Operations, RemoveTxAnswersZeroWithoutItsSlot) {
  // Unlike the simple setters, a missing record or slot answers 0 here.
  EXPECT_EQ(KT_RemoveTx(999), 0);
  EXPECT_EQ(KT_RemoveTx(bare_), 0);
  EXPECT_EQ(KT_RemoveTx(full_), 1);
  const auto calls = OpLog::Get().Calls("removetx");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].uid, full_);
}

// Host slot and LED flash reach a transmitter only while it is connected.
TEST_F(Operations, HostSlotAndLedOnlyForConnectedTransmitters) {
  // A type-14 record with transmitters in slots 1 and 2, reachable as u + 1 and u + 2; only slot 1
  // is connected.
  KT_ITEM_DEF rx = MakeRecord(14, "\\\\?\\hid#vid_3333&pid_0003&mi_00#7&cccc&0&0000#{x}");
  rx.ops = RecordingOps();
  rx.txTable[1].paired = 1;
  rx.txTable[1].connected = 1;
  rx.txTable[2].paired = 1;  // paired, not connected
  const unsigned int u = RegisterDevice(rx);
  OpLog::Get().Clear();

  EXPECT_EQ(KT_SetPCIndex(999, 1), 0);
  EXPECT_EQ(KT_SetPCIndex(bare_, 1), 0);
  EXPECT_EQ(KT_LedFlashOn(bare_, 1, 2), 0);
  EXPECT_EQ(KT_SetPCIndex(u, 2), 1);      // receiver itself
  EXPECT_EQ(KT_SetPCIndex(u + 1, 3), 1);  // connected
  EXPECT_EQ(KT_SetPCIndex(u + 2, 4), 1);  // answered 1, but not sent
  EXPECT_EQ(KT_LedFlashOn(u + 1, 5, 6), 1);
  EXPECT_EQ(KT_LedFlashOn(u + 2, 5, 6), 1);

  // Five calls answered 1 but only three are logged: the receiver's own pcindex, then tx-pcindex
  // and tx-led for the connected u + 1.
  const auto calls = OpLog::Get().Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, "pcindex");
  EXPECT_EQ(calls[0].uid, u);
  EXPECT_EQ(calls[1].op, "tx-pcindex");
  EXPECT_EQ(calls[1].uid, u + 1);
  EXPECT_EQ(calls[1].a, 3u);
  EXPECT_EQ(calls[2].op, "tx-led");
  EXPECT_EQ(calls[2].a, 5u);
  EXPECT_EQ(calls[2].b, 6u);
}

TEST_F(Operations, PcIndexByUidAndByAddressOnlyForType2) {
  unsigned char index = 0xEE;
  // A type-6 record with the same six-byte address and pcIndex 9, so the address lookup has a
  // wrong match that it must pass over.
  KT_ITEM_DEF other = MakeRecord(6, "\\\\?\\hid#vid_4444&pid_0004&mi_00#7&dddd&0&0000#{x}");
  const unsigned char addr[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(other.address, addr, 6);
  other.pcIndex = 9;
  const unsigned int type6 = RegisterDevice(other);
  KT_ITEM_DEF dar = MakeRecord(2, "\\\\?\\hid#vid_5555&pid_0005&mi_00#7&eeee&0&0000#{x}");
  std::memcpy(dar.address, addr, 6);
  dar.pcIndex = 2;
  const unsigned int type2 = RegisterDevice(dar);

  EXPECT_EQ(KT_GetPCIndex(type6, &index), 0);
  // A refused query leaves the output byte untouched.
  EXPECT_EQ(index, 0xEE);
  EXPECT_EQ(KT_GetPCIndex(999u, &index), 0);
  // A null output pointer answers 0 even for a type-2 record.
  EXPECT_EQ(KT_GetPCIndex(type2, nullptr), 0);
  EXPECT_EQ(KT_GetPCIndex(type2, &index), 1);
  EXPECT_EQ(index, 2);

  index = 0xEE;
  EXPECT_EQ(KT_GetPCIndex(addr, &index), 1);  // skips the type-6 device with the same address
  EXPECT_EQ(index, 2);
  const unsigned char unknown[6] = {6, 5, 4, 3, 2, 1};
  EXPECT_EQ(KT_GetPCIndex(unknown, &index), 0);
  EXPECT_EQ(KT_GetPCIndex(static_cast<const unsigned char*>(nullptr), &index), 0);
}

struct PairingCase {
  const char* label;
  int type;
  uint8_t revision;
  unsigned char timeout;
  // The timeout the pairing slot is expected to receive as its first argument.
  unsigned int passed;
};
class Pairing : public Operations, public ::testing::WithParamInterface<PairingCase> {};

TEST_P(Pairing, TimeoutRules) {
  const PairingCase& c = GetParam();
  KT_ITEM_DEF r = MakeRecord(c.type, "\\\\?\\hid#vid_6666&pid_0006&mi_00#7&ffff&0&0000#{x}");
  r.revision = c.revision;
  r.ops = RecordingOps();
  const unsigned int u = RegisterDevice(r);
  OpLog::Get().Clear();
  // StartPairing answers 1 and must open the device once, pass the handle to the slot and close it
  // once.
  EXPECT_EQ(KT_StartPairing(u, c.timeout, 1), 1) << c.label;
  const auto calls = OpLog::Get().Calls("pairing");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, c.passed) << c.label;
  EXPECT_EQ(calls[0].b, 1u);
  EXPECT_NE(calls[0].handle, nullptr);
  EXPECT_EQ(Opener::Opens(), 1);
  EXPECT_EQ(Opener::Closes(), 1);
}

// Traced: a timeout of 0 becomes 30. Type 1 at revision 27 or 40 halves it, 60 to 30 and 255 to
// 127, while revision 26 keeps 60. A halved 1 gives 0, which again becomes 30. Type 2 at revision
// 99 keeps 60.
INSTANTIATE_TEST_SUITE_P(Cases, Pairing,
                         ::testing::Values(PairingCase{"zero becomes 30", 2, 0, 0, 30},
                                           PairingCase{"other family keeps it", 2, 99, 60, 60},
                                           PairingCase{"AIT revision 27 halves", 1, 27, 60, 30},
                                           PairingCase{"AIT revision 26 keeps", 1, 26, 60, 60},
                                           PairingCase{"halved to zero becomes 30", 1, 27, 1, 30},
                                           PairingCase{"halving keeps seven bits", 1, 40, 255, 127}),
                         [](const auto& p) { return "Case" + std::to_string(p.index); });

TEST_F(Operations, OpeningOperationsAnswerZeroWhenTheDeviceCannotBeOpened) {
  Opener::Fail() = true;
  // With opening refused, each operation answers 0, calls no slot and never closes, since it has
  // no handle.
  EXPECT_EQ(KT_StartPairing(full_, 10, 0), 0);
  EXPECT_EQ(KT_SetRFTestMode(full_, 1, 2), 0);
  uint8_t data[4] = {};
  EXPECT_EQ(KT_ReadEEPROM(full_, 0, data, 4), 0);
  EXPECT_EQ(KT_WriteEEPROM(full_, 0, data, 4), 0);
  EXPECT_TRUE(OpLog::Get().Calls().empty());
  EXPECT_EQ(Opener::Closes(), 0);
}

TEST_F(Operations, RfTestModeOpensCallsAndCloses) {
  EXPECT_EQ(KT_SetRFTestMode(999, 1, 2), 0);
  EXPECT_EQ(KT_SetRFTestMode(bare_, 1, 2), 0);
  // A missing record or slot answers 0 before any open.
  EXPECT_EQ(Opener::Opens(), 0);
  EXPECT_EQ(KT_SetRFTestMode(full_, 3, 77), 1);
  const auto calls = OpLog::Get().Calls("rftest");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, 3u);
  EXPECT_EQ(calls[0].b, 77u);
  EXPECT_EQ(Opener::Closes(), 1);
}

TEST_F(Operations, MemoryTransfersPassTheRecordsBuffersAndReturnTheSlotsResult) {
  uint8_t data[8] = {};
  EXPECT_EQ(KT_ReadEEPROM(999, 0, data, 8), 256);
  EXPECT_EQ(KT_ReadEEPROM(bare_, 0, data, 8), 256);
  EXPECT_EQ(KT_WriteEEPROM(bare_, 0, data, 8), 256);
  // EEPROM transfers answer with the slot's own result rather than 1, and the recorded read fills
  // data[0] with 0x5A.
  EXPECT_EQ(KT_ReadEEPROM(full_, 32, data, 8), OpEepromResult());
  EXPECT_EQ(data[0], 0x5A);
  EXPECT_EQ(KT_WriteEEPROM(full_, 60, data, 1), OpEepromResult());
  const KT_ITEM_DEF r = KT_GetDeviceInfoByUinqueID(full_);
  const auto calls = OpLog::Get().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "read");
  EXPECT_EQ(calls[0].a, 32u);
  EXPECT_EQ(calls[0].b, 8u);
  // The slot receives the record's own work buffers, read back here through a copy of the
  // registered record.
  EXPECT_EQ(calls[0].buffer1, r.workBuffer1);
  EXPECT_EQ(calls[0].buffer2, r.workBuffer2);
  EXPECT_EQ(calls[1].op, "write");
  EXPECT_EQ(Opener::Opens(), 2);
  EXPECT_EQ(Opener::Closes(), 2);
}

// Encodes which record and arguments reached the relay: for txIndex 2, address 10 and length 4 it
// returns 2000 + 10 + 4 = 2014.
int RelayRead(const KT_ITEM_DEF& r, unsigned int address, uint8_t*, unsigned int length) {
  return static_cast<int>(r.txIndex * 1000 + address + length);
}

TEST_F(Operations, TransmitterMemoryOfPar2403GoesThroughTheRelay) {
  // A type-15 receiver whose transmitter in slot 2 is reached as u + 2.
  KT_ITEM_DEF rx = MakeRecord(15, "\\\\?\\hid#vid_7777&pid_0007&mi_00#7&abab&0&0000#{x}");
  rx.ops = RecordingOps();
  rx.txTable[2].paired = 1;
  const unsigned int u = RegisterDevice(rx);
  OpLog::Get().Clear();
  uint8_t data[4] = {};
  // Reads for u + 2 go only to the relay, so with none installed they answer 0.
  EXPECT_EQ(KT_ReadEEPROM(u + 2, 10, data, 4), 0);  // no relay installed
  device::SetTxMemoryRelay(device::TxMemoryRelay{&RelayRead, nullptr});
  EXPECT_EQ(KT_ReadEEPROM(u + 2, 10, data, 4), 2014);
  // The relay has no write function, so the write answers 0; neither transfer opens the device or
  // calls a slot.
  EXPECT_EQ(KT_WriteEEPROM(u + 2, 10, data, 4), 0);
  EXPECT_EQ(Opener::Opens(), 0);
  EXPECT_TRUE(OpLog::Get().Calls().empty());
  // The receiver itself uses its own slot.
  EXPECT_EQ(KT_ReadEEPROM(u, 10, data, 4), OpEepromResult());
}

// ---------------------------------------------------------------------------------------------------
// Refresh

int RefreshUpdatingRecord(unsigned int uid) {
  // Takes the list lock itself and writes the uid, cut to a byte, into batteryLevel so the test
  // can see which record the refresh updated.
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  if (KT_ITEM_DEF* r = device::FindListedDeviceByUid(uid)) r->batteryLevel = static_cast<uint8_t>(uid);
  return 1;
}

int RefreshRemovingDevice(unsigned int uid) {
  KT_ITEM_DEF r = KT_GetDeviceInfoByUinqueID(uid);
  // Removes its own device by path from inside the refresh callback.
  device::RemoveDeviceByPath(device::FieldView(r.path), true, true);
  return 1;
}

TEST_F(Operations, RefreshRunsEachEligibleDeviceAndRaisesChangedEvents) {
  KT_ITEM_DEF a = MakeRecord(1, "\\\\?\\hid#vid_8888&pid_0008&mi_00#7&a1a1&0&0000#{x}");
  a.ops.opRefreshInfo = &RefreshUpdatingRecord;
  const unsigned int ua = RegisterDevice(a);
  KT_ITEM_DEF busy = MakeRecord(1, "\\\\?\\hid#vid_8888&pid_0009&mi_00#7&a2a2&0&0000#{x}");
  busy.ops.opRefreshInfo = &RefreshUpdatingRecord;
  // Flagged as busy with a long operation, so refresh skips it and its battery level stays 0.
  busy.flags = KT_FLAG_LONG_OPERATION;
  const unsigned int ub = RegisterDevice(busy);
  EventLog::Get().Clear();

  KT_RefreshInfo();
  // Waits for two events of kind 7, one for full_ (whose RecordingOps include a refresh slot) and
  // one for a, then waits for the refresh threads to finish before taking the snapshot.
  ASSERT_TRUE(EventLog::Get().WaitFor(7, 2));  // full_ and a
  device::WaitForRefreshThreads();
  const auto events = EventLog::Get().Snapshot();
  ASSERT_EQ(events.size(), 4u);
  // The two refresh threads interleave; per uid, event 6 comes before event 7.
  bool saw_a = false;
  for (unsigned int uid : {full_, ua}) {
    int six = -1, seven = -1;
    for (int i = 0; i < 4; ++i) {
      const SeenEvent& e = events[static_cast<std::size_t>(i)];
      ASSERT_TRUE(e.hasRecord);
      EXPECT_NE(e.record.uniqueId, ub);
      // Only this uid's events count; each records its position as six or seven so that the order
      // can be compared.
      if (e.record.uniqueId != uid) continue;
      (e.kind == 6 ? six : seven) = i;
      if (uid == ua) {
        saw_a = true;
        EXPECT_EQ(e.record.batteryLevel, ua);  // 7 too: the logic record took the device's copy
      }
    }
    EXPECT_GE(six, 0) << uid;
    EXPECT_GT(seven, six) << uid;
  }
  EXPECT_TRUE(saw_a);
  // The refreshed value also reached the stored logic record, not only the event copy.
  EXPECT_EQ(KT_GetDeviceLogicInfoByUinqueID(ua).batteryLevel, ua);
  EXPECT_EQ(KT_GetDeviceInfoByUinqueID(ub).batteryLevel, 0);
}

TEST_F(Operations, RefreshOfADeviceThatWentAwayRaisesEventSixWithoutRecord) {
  device::RemoveDeviceByPath(Widen(kPath), true, true);  // only the refreshing device below remains
  KT_ITEM_DEF a = MakeRecord(1, "\\\\?\\hid#vid_8888&pid_0008&mi_00#7&a1a1&0&0000#{x}");
  a.ops.opRefreshInfo = &RefreshRemovingDevice;
  RegisterDevice(a);
  EventLog::Get().Clear();
  KT_RefreshInfo();
  ASSERT_TRUE(EventLog::Get().WaitFor(6, 1));
  device::WaitForRefreshThreads();
  // Removal from inside the refresh raises 2 and 3 first. The refresh then reports 6 with no
  // record, since the device is gone, and raises no 7.
  EXPECT_EQ(EventLog::Get().Kinds(), (std::vector<int>{2, 3, 6}));
  EXPECT_FALSE(EventLog::Get().Snapshot().back().hasRecord);
}

}  // namespace
}  // namespace kt::test
