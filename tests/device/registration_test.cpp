// Registration: unique ids, duplicates, displacement of a generic mouse, logic records of a
// receiver, device-side programming and the events in their order.
#include <gtest/gtest.h>

#include <atomic>

#include "registry_fixture.h"

namespace kt::test {
namespace {

using device::RegisterDevice;

// Registers records through RegisterDevice and checks the device and logic lists, the events
// EventLog saw, the live work-buffer count and the slot calls in OpLog. As the tests use them,
// events 0 and 1 announce an added device and logic record, and 2 and 3 a removed one. Uids grow
// by ten per device, and a receiver's paired transmitters take its uid plus their slot. A generic
// mouse of type 254 that shares a container id with a family device gives way to it. The
// Programming fixture installs a trigger-mask source, and registration sends the first matching
// merged mask through the mask slot before raising events.
const char* const kPathA = "\\\\?\\hid#vid_1111&pid_0001&mi_00#7&aaaa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char* const kPathB = "\\\\?\\hid#vid_2222&pid_0002&mi_00#7&bbbb&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char* const kPathC = "\\\\?\\hid#vid_3333&pid_0003&mi_00#7&cccc&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class Registration : public RegistryTest {};

TEST_F(Registration, UniqueIdsGrowByTenAndAreNeverReused) {
  // Traced: A gets 10 and B gets 20. After B is removed it comes back as 30, and after the lists
  // are cleared C still gets 40, so neither removal nor clearing rewinds the counter.
  EXPECT_EQ(RegisterDevice(MakeRecord(2, kPathA)), 10u);
  EXPECT_EQ(RegisterDevice(MakeRecord(2, kPathB)), 20u);
  device::RemoveDeviceByPath(Widen(kPathB), true, true);
  EXPECT_EQ(RegisterDevice(MakeRecord(2, kPathB)), 30u);
  device::ClearDeviceLists();
  EXPECT_EQ(KT_GetDeviceCount(), 0);
  EXPECT_EQ(KT_GetDeviceLogicCount(), 0);
  EXPECT_EQ(RegisterDevice(MakeRecord(2, kPathC)), 40u);
  EXPECT_EQ(KT_GetDeviceInfoByIndex(0).uniqueId, 40u);
}

TEST_F(Registration, SamePathTwiceIsADuplicateWithoutEvents) {
  ASSERT_EQ(RegisterDevice(MakeRecord(2, kPathA, 5)), 10u);
  EventLog::Get().Clear();
  // A second record on the same path answers uid 0, raises nothing and leaves the first record,
  // model 5, in place.
  EXPECT_EQ(RegisterDevice(MakeRecord(2, kPathA, 6)), 0u);
  EXPECT_EQ(KT_GetDeviceCount(), 1);
  EXPECT_EQ(KT_GetDeviceLogicCount(), 1);
  EXPECT_EQ(KT_GetDeviceInfoByIndex(0).modelId, 5);
  EXPECT_TRUE(EventLog::Get().Kinds().empty());
}

TEST_F(Registration, AddedDeviceRaisesDeviceThenLogicEventWithTheRecord) {
  KT_ITEM_DEF r = MakeRecord(1, kPathA, 9);
  r.vendorId = 0x1234;
  ASSERT_EQ(RegisterDevice(r), 10u);
  const auto events = EventLog::Get().Snapshot();
  ASSERT_EQ(events.size(), 2u);
  // Event 0 carries the device record, then event 1 carries its logic record with txIndex 0, both
  // with the assigned uid.
  EXPECT_EQ(events[0].kind, 0);
  EXPECT_EQ(events[0].record.uniqueId, 10u);
  EXPECT_EQ(events[0].record.vendorId, 0x1234u);
  EXPECT_EQ(events[1].kind, 1);
  EXPECT_EQ(events[1].record.uniqueId, 10u);
  EXPECT_EQ(events[1].record.txIndex, 0);
  EXPECT_EQ(KT_TEXT_OF(events[1].record.name), "Dev");
}

// Generic mouse (254) and a family device on one physical device (same container id).
struct DisplacementCase {
  const char* label;
  bool genericFirst;
  bool sameContainer;
  int expectedCount;
  int survivingType;  // of the first listed record
  // Kinds of the events raised by the second registration only, since the first registration's
  // events are cleared.
  std::vector<int> expectedKinds;  // events of the second registration
};

class Displacement : public RegistryTest, public ::testing::WithParamInterface<DisplacementCase> {};

TEST_P(Displacement, OnlyTheFamilyDeviceStays) {
  const DisplacementCase& c = GetParam();
  device::EnterContainerId(Widen(kPathA), KT_TEXT("{c0ffee00-0000-0000-0000-000000000001}"));
  // kPathA, the generic mouse, and kPathB, the family device, either share a container id or get
  // different ones.
  device::EnterContainerId(Widen(kPathB), c.sameContainer ? KT_TEXT("{c0ffee00-0000-0000-0000-000000000001}")
                                                          : KT_TEXT("{c0ffee00-0000-0000-0000-000000000002}"));
  const KT_ITEM_DEF generic = MakeRecord(254, kPathA);
  const KT_ITEM_DEF family = MakeRecord(2, kPathB, 3);
  RegisterDevice(c.genericFirst ? generic : family);
  EventLog::Get().Clear();
  RegisterDevice(c.genericFirst ? family : generic);

  EXPECT_EQ(KT_GetDeviceCount(), c.expectedCount) << c.label;
  EXPECT_EQ(KT_GetDeviceLogicCount(), c.expectedCount) << c.label;
  EXPECT_EQ(KT_GetDeviceInfoByIndex(0).type, c.survivingType) << c.label;
  const auto events = EventLog::Get().Snapshot();
  std::vector<int> kinds;
  for (const auto& e : events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, c.expectedKinds) << c.label;
  if (c.genericFirst && c.sameContainer) {
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].record.type, 254);  // event 2: the generic one
    EXPECT_EQ(events[1].record.type, 254);  // event 3: its logic record
    EXPECT_EQ(events[2].record.type, 2);
  }
}

// Traced: with a shared container, a generic mouse registered first is removed (2, 3) when the
// family device arrives (0, 1), and one registered after the family device is dropped with no
// event. With different containers both stay, and the first registered is listed first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Displacement,
    ::testing::Values(DisplacementCase{"generic first, same container", true, true, 1, 2, {2, 3, 0, 1}},
                      DisplacementCase{"family first, same container", false, true, 1, 2, {}},
                      DisplacementCase{"generic first, other container", true, false, 2, 254, {0, 1}},
                      DisplacementCase{"family first, other container", false, false, 2, 2, {0, 1}}),
    [](const auto& p) { return "Case" + std::to_string(p.index); });

TEST_F(Registration, GenericMouseWithoutContainerEntryIsKept) {
  RegisterDevice(MakeRecord(2, kPathB));
  // Without any container entry nothing ties the two paths together, so the generic mouse is
  // registered with uid 20.
  EXPECT_EQ(RegisterDevice(MakeRecord(254, kPathA)), 20u);
  EXPECT_EQ(KT_GetDeviceCount(), 2);
}

// A receiver with transmitters paired in slots 1 and 3.
KT_ITEM_DEF Receiver() {
  // A type-14 receiver of model 40 with three work buffers: two of 16 KiB and an extra one of 256
  // bytes.
  KT_ITEM_DEF r = MakeRecord(14, kPathA, 40);
  KT_SET_TEXT(r.name, "PAR_RX");
  r.ops = RecordingOps();
  r.workBuffer1 = device::AllocWorkBuffer(16 * 1024);
  r.workBuffer2 = device::AllocWorkBuffer(16 * 1024);
  r.extraBuffer = device::AllocWorkBuffer(256);
  r.txTable[1].paired = 1;
  r.txTable[1].connected = 1;
  r.txTable[1].modelId = 41;
  // info5 and info6 land in the transmitter's logic record as infoByte and buildNumber.
  r.txTable[1].info5 = 0x55;
  r.txTable[1].info6 = 0x66;
  r.txTable[3].paired = 1;
  r.txTable[3].modelId = 43;
  r.txTable[2].modelId = 42;  // not paired: no logic record
  return r;
}

TEST_F(Registration, ReceiverGetsOneLogicRecordPerPairedTransmitter) {
  const unsigned int u = RegisterDevice(Receiver());
  ASSERT_EQ(u, 10u);
  // There is one logic record for the receiver and one for each paired slot, 1 and 3; slot 2 has a
  // model but is not paired.
  ASSERT_EQ(KT_GetDeviceLogicCount(), 3);
  const KT_ITEM_DEF own = KT_GetDeviceLogicInfoByIndex(0);
  const KT_ITEM_DEF tx1 = KT_GetDeviceLogicInfoByIndex(1);
  const KT_ITEM_DEF tx3 = KT_GetDeviceLogicInfoByIndex(2);
  EXPECT_EQ(own.uniqueId, u);
  // Transmitter uids are the receiver's uid plus the slot: 11 and 13.
  EXPECT_EQ(tx1.uniqueId, u + 1);
  EXPECT_EQ(tx3.uniqueId, u + 3);
  EXPECT_EQ(tx1.txIndex, 1);
  EXPECT_EQ(tx3.txIndex, 3);
  EXPECT_EQ(tx1.modelId, 41);
  EXPECT_EQ(tx1.infoByte, 0x55);
  EXPECT_EQ(tx1.buildNumber, 0x66u);
  EXPECT_EQ(tx3.modelId, 43);
  // The stored logic records keep the receiver's name; only the event copies are named TXn.
  EXPECT_EQ(KT_TEXT_OF(tx1.name), "PAR_RX");

  // The receiver's logic record shares its buffers; each transmitter has two fresh ones.
  const KT_ITEM_DEF dev = KT_GetDeviceInfoByIndex(0);
  EXPECT_EQ(own.workBuffer1, dev.workBuffer1);
  ASSERT_NE(tx1.workBuffer1, nullptr);
  ASSERT_NE(tx1.workBuffer2, nullptr);
  EXPECT_NE(tx1.workBuffer1, dev.workBuffer1);
  EXPECT_NE(tx1.workBuffer1, tx3.workBuffer1);
  // Reading the last byte of a 16 KiB range checks that the transmitter buffer is as large as the
  // receiver's and reads zero there.
  EXPECT_EQ(static_cast<const uint8_t*>(tx3.workBuffer2)[16 * 1024 - 1], 0);
  // Seven buffers above the baseline: the receiver's three plus two for each of the two
  // transmitters.
  EXPECT_EQ(device::LiveWorkBuffersForTesting() - baseline_buffers_, 3 + 4);

  const auto events = EventLog::Get().Snapshot();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, 0);
  // Event 0 comes for the device, then event 1 for each logic record in slot order: the receiver's
  // named PAR_RX, then the transmitters' named TX1 and TX3.
  EXPECT_EQ(KT_TEXT_OF(events[1].record.name), "PAR_RX");
  EXPECT_EQ(KT_TEXT_OF(events[2].record.name), "TX1");
  EXPECT_EQ(KT_TEXT_OF(events[3].record.name), "TX3");
  EXPECT_EQ(events[3].record.uniqueId, u + 3);
}

TEST_F(Registration, TransmitterRecordsTakeTheReceiversTransmitterSlots) {
  const unsigned int u = RegisterDevice(Receiver());
  const KT_ITEM_DEF own = KT_GetDeviceLogicInfoByUinqueID(u);
  const KT_ITEM_DEF tx = KT_GetDeviceLogicInfoByUinqueID(u + 1);
  const KT_DEVICE_OPS rx = RecordingOps();
  EXPECT_EQ(own.ops.opSetButtonMask, rx.opSetButtonMask);
  EXPECT_EQ(own.ops.opRefreshInfo, rx.opRefreshInfo);
  // Moved: 5->3, 6->4, 9->8, 11->10, 13->12, 16->15, 18->17.
  EXPECT_EQ(tx.ops.opUpgradeFirmwareFile, rx.opTxUpgradeFirmwareFile);
  EXPECT_EQ(tx.ops.opUpgradeFirmwareMemory, rx.opTxUpgradeFirmwareMemory);
  EXPECT_EQ(tx.ops.opWriteEEPROM, rx.opTxWriteEEPROM);
  EXPECT_EQ(tx.ops.opReadEEPROM, rx.opTxReadEEPROM);
  EXPECT_EQ(tx.ops.opSetButtonMask, rx.opTxSetButtonMask);
  EXPECT_EQ(tx.ops.opSetPCIndex, rx.opTxSetPCIndex);
  EXPECT_EQ(tx.ops.opLedFlashOn, rx.opTxLedFlashOn);
  // Cleared: RF test, pairing, refresh. Others stay as the receiver's.
  EXPECT_EQ(tx.ops.opSetRFTestMode, nullptr);
  EXPECT_EQ(tx.ops.opStartPairing, nullptr);
  EXPECT_EQ(tx.ops.opRefreshInfo, nullptr);
  EXPECT_EQ(tx.ops.opSetTempDPI, rx.opSetTempDPI);
  EXPECT_EQ(tx.ops.opRemoveTx, rx.opRemoveTx);

  // A call through the transmitter's uid reaches the receiver's transmitter slot.
  EXPECT_EQ(KT_SetButtonMask(u + 1, 0x1c, 0, 0, 41), 1);
  // The call is answered 1 and logged as tx-mask under the transmitter's uid.
  const auto calls = OpLog::Get().Calls("tx-mask");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].uid, u + 1);
}

TEST_F(Registration, RemovalRaisesDeviceThenLogicEventsAndFreesEveryBufferOnce) {
  const unsigned int u = RegisterDevice(Receiver());
  EventLog::Get().Clear();
  // Removal raises 2 for the device first, then 3 for its own logic record and for each
  // transmitter in slot order.
  device::RemoveDeviceByPath(Widen(kPathA), true, true);
  const auto events = EventLog::Get().Snapshot();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, 2);
  EXPECT_EQ(events[0].record.uniqueId, u);
  EXPECT_EQ(events[1].kind, 3);
  EXPECT_EQ(events[1].record.uniqueId, u);
  EXPECT_EQ(events[2].record.uniqueId, u + 1);
  EXPECT_EQ(events[3].record.uniqueId, u + 3);
  EXPECT_EQ(KT_GetDeviceCount(), 0);
  EXPECT_EQ(KT_GetDeviceLogicCount(), 0);
  // The buffers allocated for the receiver and its transmitters are released, bringing the count
  // back to the baseline.
  EXPECT_EQ(device::LiveWorkBuffersForTesting(), baseline_buffers_);
}

TEST_F(Registration, RemovalMatchesLogicRecordsIgnoringCaseButTheDeviceExactly) {
  RegisterDevice(MakeRecord(2, kPathA));
  std::string upper(kPathA);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The upper-cased path removes the logic record but not the device, so the kinds are the
  // registration's 0 and 1, not cleared here, followed by a single 3.
  device::RemoveDeviceByPath(Widen(upper), true, true);
  EXPECT_EQ(KT_GetDeviceCount(), 1);
  EXPECT_EQ(KT_GetDeviceLogicCount(), 0);
  EXPECT_EQ(EventLog::Get().Kinds(), (std::vector<int>{0, 1, 3}));
}

TEST_F(Registration, ClearingRaisesNoEventAndFreesBuffers) {
  RegisterDevice(Receiver());
  RegisterDevice(MakeRecord(2, kPathB));
  EventLog::Get().Clear();
  device::ClearDeviceLists();
  // Clearing empties both lists silently but still releases the buffers.
  EXPECT_TRUE(EventLog::Get().Kinds().empty());
  EXPECT_EQ(device::LiveWorkBuffersForTesting(), baseline_buffers_);
}

TEST_F(Registration, TextFieldsWithoutTerminatorAreCutToTheirField) {
  KT_ITEM_DEF r = MakeRecord(2, kPathA);
  // Every character is filled, leaving no terminator; the stored fields keep 31 characters for
  // name and manufacturer and 63 for product.
  for (KT_WCHAR& ch : r.name) ch = u'n';
  for (KT_WCHAR& ch : r.manufacturer) ch = u'm';
  for (KT_WCHAR& ch : r.product) ch = u'p';
  ASSERT_EQ(RegisterDevice(r), 10u);
  const KT_ITEM_DEF got = KT_GetDeviceInfoByUinqueID(10);
  EXPECT_EQ(KT_TEXT_OF(got.name), std::string(31, 'n'));
  EXPECT_EQ(KT_TEXT_OF(got.manufacturer), std::string(31, 'm'));
  EXPECT_EQ(KT_TEXT_OF(got.product), std::string(63, 'p'));
}

TEST_F(Registration, TransmitterEventNamesUseTheSlotNumber) {
  KT_ITEM_DEF r = MakeRecord(14, kPathA);
  r.txTable[5].paired = 1;
  RegisterDevice(r);
  const auto events = EventLog::Get().Snapshot();
  // Events 0 and 1 come for the receiver, then one more 1 for slot 5, named after that slot.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(KT_TEXT_OF(events[2].record.name), "TX5");
}

// ---------------------------------------------------------------------------------------------------
// Device-side programming from the trigger table's merged masks

std::vector<device::MergedTriggerMask>& Merged() {
  // Static so that MergedSource, passed as a plain function pointer, can read what each test sets;
  // it returns a copy.
  static std::vector<device::MergedTriggerMask> m;
  return m;
}
std::vector<device::MergedTriggerMask> MergedSource() { return Merged(); }

class Programming : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    Merged().clear();
    // Cleared per test because the static outlives it; the source is installed before any
    // registration.
    device::SetTriggerMaskSource(&MergedSource);
  }
  // A device of model 5 with identification (pid 7, vid 9) and USB ids 0x1234/0x5678.
  static KT_ITEM_DEF Device() {
    KT_ITEM_DEF r = MakeRecord(1, kPathA, 5);
    r.subProductId = 7;
    r.subVendorId = 9;
    r.vendorId = 0x1234;
    r.productId = 0x5678;
    r.ops = RecordingOps();
    return r;
  }
};

TEST_F(Programming, MatchingKeyGetsItsMergedMask) {
  // Fields run model, pid, vid, vendor id, product id, mask. The first group differs in product
  // id, the second and third both match, and the first of those wins.
  Merged() = {{5, 7, 9, 0x1234, 0x9999, 0x01}, {5, 7, 9, 0x1234, 0x5678, 0x1c}, {5, 7, 9, 0x1234, 0x5678, 0x03}};
  const unsigned int u = RegisterDevice(Device());
  const auto calls = OpLog::Get().Calls("mask");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].uid, u);
  EXPECT_EQ(calls[0].a, 0x1cu);  // the first matching group
  EXPECT_EQ(calls[0].b, 0u);
  EXPECT_EQ(calls[0].c, 0u);
  EXPECT_EQ(calls[0].model, 5);
}

TEST_F(Programming, PairedTransmitterGetsItsModelsMaskThroughTheReceiver) {
  // Only the transmitter's model 41 has a group. The mask reaches the slot under the receiver's
  // uid with model 41, and only for paired slot 2.
  Merged() = {{41, 7, 9, 0x1234, 0x5678, 0x30}};
  KT_ITEM_DEF r = Device();
  r.txTable[2].paired = 1;
  r.txTable[2].modelId = 41;
  r.txTable[4].modelId = 41;  // not paired
  const unsigned int u = RegisterDevice(r);
  const auto calls = OpLog::Get().Calls("mask");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].uid, u);
  EXPECT_EQ(calls[0].a, 0x30u);
  EXPECT_EQ(calls[0].model, 41);
}

struct NoMatchCase {
  const char* label;
  // Count of filters passed to lib::SetFilters, where 0 means none given.
  int filterCount;
  // Value passed to lib::SetSimpleModeValue: 3 lets programming run and 7 switches it off in these
  // cases.
  int simpleMode;
  bool withSlot;
  int expectedCalls;
};
class ProgrammingWithoutMatch : public Programming, public ::testing::WithParamInterface<NoMatchCase> {};

TEST_P(ProgrammingWithoutMatch, ClearsTheMaskOnlyWhenFiltersWereGiven) {
  const NoMatchCase& c = GetParam();
  // The only group is for model 6, so the model-5 device never matches.
  Merged() = {{6, 7, 9, 0x1234, 0x5678, 0x1c}};
  KT_FILTER_DEF filters[2]{};
  lib::SetFilters(filters, c.filterCount);
  lib::SetSimpleModeValue(c.simpleMode);
  KT_ITEM_DEF r = Device();
  if (!c.withSlot) r.ops.opSetButtonMask = nullptr;
  const unsigned int u = RegisterDevice(r);
  const auto calls = OpLog::Get().Calls("mask");
  ASSERT_EQ(static_cast<int>(calls.size()), c.expectedCalls) << c.label;
  if (c.expectedCalls == 1) {
    EXPECT_EQ(calls[0].uid, u);
    EXPECT_EQ(calls[0].a, 0u);
    EXPECT_EQ(calls[0].model, 5);
  }
}

// Traced: with filters and a mask slot, the unmatched device gets a mask of 0 under its own uid
// and model 5. Without filters, with mode 7 or without the slot, no call is made.
INSTANTIATE_TEST_SUITE_P(Cases, ProgrammingWithoutMatch,
                         ::testing::Values(NoMatchCase{"filters given", 2, 3, true, 1},
                                           NoMatchCase{"no filters", 0, 3, true, 0},
                                           NoMatchCase{"programming switched off", 2, 7, true, 0},
                                           NoMatchCase{"no mask slot", 2, 3, false, 0}),
                         [](const auto& p) { return "Case" + std::to_string(p.index); });

// The trigger table builds its merged masks under its own lock, which is never held together with
// the device-list lock: the source must run while that lock is free.
std::atomic<int>& SourceSawListLockFree() {
  static std::atomic<int> n{0};
  return n;
}
std::vector<device::MergedTriggerMask> ProbingSource() {
  // try_lock succeeds only while no one holds the list lock, so a count of 1 shows the source ran
  // once with the lock free.
  if (lib::DeviceListLock().try_lock()) {
    ++SourceSawListLockFree();
    lib::DeviceListLock().unlock();
  }
  return {};
}

TEST_F(Programming, MasksAreMergedBeforeTheDeviceListLockIsTaken) {
  SourceSawListLockFree() = 0;
  device::SetTriggerMaskSource(&ProbingSource);
  RegisterDevice(Device());
  EXPECT_EQ(SourceSawListLockFree().load(), 1);
}

TEST_F(Programming, DuplicateIsNotProgrammed) {
  Merged() = {{5, 7, 9, 0x1234, 0x5678, 0x1c}};
  RegisterDevice(Device());
  OpLog::Get().Clear();
  // A duplicate answers uid 0 and its mask slot is not called.
  EXPECT_EQ(RegisterDevice(Device()), 0u);
  EXPECT_TRUE(OpLog::Get().Calls("mask").empty());
}

TEST_F(Programming, MaskIsSentBeforeTheAddedEvents) {
  Merged() = {{5, 7, 9, 0x1234, 0x5678, 0x1c}};
  // The callback sees the call already made when event 0 arrives.
  EventLog::Get().onEvent = [](const KT_CALLBACK_EVENT& ev) {
    if (ev.kind == 0) {
      EXPECT_EQ(OpLog::Get().Calls("mask").size(), 1u);
    }
  };
  RegisterDevice(Device());
  EXPECT_EQ(EventLog::Get().Kinds(), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace kt::test
