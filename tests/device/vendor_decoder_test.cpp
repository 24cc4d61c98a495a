// The vendor-report decoder: which kind a report is, the buttons it yields against each kind's
// previous state, the status it writes into the records, the events it raises, and that nothing
// outside a report is ever read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "device/vendor_decoder.h"
#include "input/hscroll.h"
#include "registry_fixture.h"

namespace kt::test {
namespace {

using device::DecodeVendorReport;
using device::VendorReportKind;

// Register and Feed both default to this path, so a report fed without a path comes from the
// device registered by default.
const std::string kRxPath =
    "\\\\?\\hid#vid_1d57&pid_fa60&mi_01&col02#7&2a3b4c5d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A function-local static, so the hook and the assertions share one list across tests; SetUp
// empties it, and tests that check events report by report clear it themselves.
std::vector<KT_BUTTON_EVENT_DEF>& Dispatched() {
  static std::vector<KT_BUTTON_EVENT_DEF> events;
  return events;
}
// Installed through SetButtonDispatch in SetUp. It appends each button event by value, in dispatch
// order, and always returns true.
bool RecordDispatch(KT_BUTTON_EVENT_DEF e) {
  Dispatched().push_back(e);
  return true;
}

// Event 8 as the application sees it: its record copied during the callback.
struct SeenReport {
  // Holds only the bytes after the report id, which is kept apart in reportId; in the event-8
  // test, report 7's data starts with byte 1.
  std::vector<uint8_t> data;
  int reportId = -1;
  std::string name;
  KT_ITEM_DEF device{};
  // The event's flags, not the record's; the family-one tests expect 0x40 when a refresh was
  // requested and 0 otherwise.
  int flags = 0;
};
std::vector<SeenReport>& Reports() {
  static std::vector<SeenReport> reports;
  return reports;
}
// The event log hook ignores every event kind except the vendor report. It copies the record while
// the callback runs, so the test can read it after the pointer is gone. It also checks that the
// event's extra pointer is the record's own deviceName buffer.
void KeepReport(const KT_CALLBACK_EVENT& ev) {
  if (ev.kind != KT_EVENT_VENDOR_REPORT) return;
  const auto* r = static_cast<const KT_VENDOR_REPORT_DEF*>(ev.data);
  SeenReport seen;
  // Takes exactly r->length bytes; for an 80-byte report this comes out as 64.
  seen.data.assign(r->data, r->data + r->length);
  seen.reportId = r->reportId;
  seen.name = Utf16ToUtf8(WStringView(r->deviceName));
  seen.device = r->device;
  seen.flags = ev.flags;
  EXPECT_EQ(ev.extra, static_cast<const void*>(r->deviceName));
  Reports().push_back(seen);
}

// Report bytes with the last byte chosen so that bytes 1..n-1 XOR to zero.
std::vector<uint8_t> Balanced(std::vector<uint8_t> r) {
  // Example: {7, 1, 2, 0} gives x = 1 ^ 2 = 3 and returns {7, 1, 2, 3}. Byte 0, the report id, is
  // left out of the XOR. The last byte is overwritten, not appended.
  uint8_t x = 0;
  for (std::size_t i = 1; i + 1 < r.size(); ++i) x = static_cast<uint8_t>(x ^ r[i]);
  r.back() = x;
  return r;
}
std::vector<uint8_t> Sized(std::vector<uint8_t> head, std::size_t n) {
  // Pads with zeros up to n bytes: Sized({7, 1, 2}, 8) is {7, 1, 2, 0, 0, 0, 0, 0}. A longer head
  // is cut to n.
  head.resize(n, 0);
  return head;
}

uint32_t Word(const KT_ITEM_DEF& r, std::size_t offset) {
  uint32_t v = 0;
  // Reads the four bytes at a byte offset inside the record, in host byte order, so tests can
  // check fields by position; offset + 4 must stay inside KT_ITEM_DEF.
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, 4);
  return v;
}

// Clearing the log also drops its hook, so the hook goes back on each time.
void ClearEvents() {
  EventLog::Get().Clear();
  EventLog::Get().onEvent = &KeepReport;
}

// Before each test, the fixture resets the decoder's per-kind state, swaps the button dispatch for
// the recorder and empties both logs. TearDown removes the hook and restores the earlier dispatch,
// so later tests do not write into these statics.
class VendorDecoderTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // Each test's first report is then compared against a cleared previous state, which is why "E
    // press from 0" yields a change.
    device::ResetVendorDecoderForTesting();
    // The previous dispatch is kept so TearDown can put it back.
    previous_dispatch_ = device::SetButtonDispatch(&RecordDispatch);
    Dispatched().clear();
    Reports().clear();
    ClearEvents();
    // Drains any horizontal-scroll steps left from earlier tests, so a later TakeHScrollSteps
    // returns only this test's steps.
    input::TakeHScrollSteps();
  }
  void TearDown() override {
    EventLog::Get().onEvent = nullptr;
    device::SetButtonDispatch(previous_dispatch_);
    RegistryTest::TearDown();
  }
  // Builds a record with fixed ids and a paired transmitter in slot 3 with model 0x33. The test's
  // customise hook can change it before registration. Registration events are cleared, so each
  // test sees only the decoder's events.
  unsigned Register(int type, uint8_t model = 0x21, const std::string& path = kRxPath) {
    KT_ITEM_DEF r = MakeRecord(type, path, model);
    r.vendorId = 0x1D57;
    r.productId = 0xFA60;
    r.subProductId = 3;
    r.subVendorId = 4;
    r.revision = 41;
    r.txTable[3].paired = 1;
    r.txTable[3].modelId = 0x33;
    // customise must be assigned before Register is called; setting it afterwards has no effect on
    // the registered record.
    customise(r);
    const unsigned uid = device::RegisterDevice(r);
    ClearEvents();
    return uid;
  }
  void Feed(const std::vector<uint8_t>& report, const std::string& path = kRxPath) {
    // An exact-size heap copy, so a read past the end is a sanitizer failure.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[report.size() == 0 ? 1 : report.size()]);
    // An empty report still gets a one-byte buffer, so the pointer is not null, but size 0 is
    // passed, so none of it may be read.
    if (!report.empty()) std::memcpy(exact.get(), report.data(), report.size());
    // The decoder takes the sender name as UTF-16.
    const WString name = Utf8ToUtf16(path);
    DecodeVendorReport(exact.get(), report.size(), name);
  }
  std::vector<int> Kinds() { return EventLog::Get().Kinds(); }

  // Defaults to a no-op. Tests assign a captureless lambda, which converts to this function
  // pointer.
  void (*customise)(KT_ITEM_DEF&) = [](KT_ITEM_DEF&) {};
  device::ButtonDispatch previous_dispatch_ = nullptr;
};

// The four fields each button event is compared on; the mouse fields are checked separately to be
// zero.
struct Expected {
  uint32_t pressed, changed;
  uint8_t keyPressed, keyReleased;
};
// ASSERT_EQ on the count returns only from this helper, so a caller's loop still goes on to its
// next step.
void ExpectEvents(const std::vector<Expected>& want, const char* what) {
  const auto& got = Dispatched();
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].pressed, want[i].pressed) << what << " #" << i;
    EXPECT_EQ(got[i].changed, want[i].changed) << what << " #" << i;
    EXPECT_EQ(got[i].keyPressed, want[i].keyPressed) << what << " #" << i;
    EXPECT_EQ(got[i].keyReleased, want[i].keyReleased) << what << " #" << i;
    // The OR is zero only if all three fields are zero, so one check covers them.
    EXPECT_EQ(got[i].mousePressed | got[i].mouseChanged | got[i].reserved16, 0u) << what;
  }
}

// Classification alone, without any registered device. The cases pin the order in which signatures
// are tried, such as C being chosen over E when a 20-byte family-one report also XORs to zero.
TEST(VendorReportKinds, SignaturesInOrder) {
  struct Case {
    std::vector<uint8_t> bytes;
    VendorReportKind kind;
    const char* what;
  };
  // Length decides several kinds. Report 7 is A at 8 bytes and H at 35 bytes, but nothing at 34. B
  // needs 33 bytes and a zero XOR.
  const Case cases[] = {
      {{}, VendorReportKind::kNone, "empty"},
      {{7}, VendorReportKind::kNone, "report id only"},
      {Sized({7, 1, 2}, 8), VendorReportKind::kA, "A even with a bad check (dropped later)"},
      {Balanced(Sized({0, 0xFD, 0x10}, 33)), VendorReportKind::kB, "B"},
      {Sized({0, 0xFD, 0x10, 1}, 33), VendorReportKind::kNone, "B shape with a bad check is nothing"},
      {Balanced(Sized({1, 0x0C, 2}, 13)), VendorReportKind::kC, "C: 13 bytes, XOR zero"},
      {Balanced(Sized({0, 0x12, 0x14, 4}, 20)), VendorReportKind::kC, "C wins over E when the XOR is zero"},
      {{0, 0x0C, 0x12, 0x03, 0x05, 1}, VendorReportKind::kD, "D"},
      {{0, 0x0C, 0x12, 0x03}, VendorReportKind::kNone, "D cut inside its signature"},
      {{0, 0x12, 0x14}, VendorReportKind::kE, "E signature"},
      {{0, 0x12, 0x13}, VendorReportKind::kF, "F signature"},
      {{0, 0x12, 0x12}, VendorReportKind::kG, "G signature"},
      {{0, 0x12}, VendorReportKind::kNone, "family-1 report cut after byte 1"},
      {Sized({7, 1, 2}, 35), VendorReportKind::kH, "H"},
      {Sized({7, 1, 3}, 34), VendorReportKind::kNone, "report 7 of another length"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device::ClassifyVendorReport(c.bytes.data(), c.bytes.size()), c.kind) << c.what;
}

// Each step: report bytes -> the button events they yield, in order, against the kind's memory.
TEST_F(VendorDecoderTest, ButtonKindsFollowTheirPreviousState) {
  // E and G reports are accepted from this receiver type.
  Register(KT_TYPE_AIT_RX);
  struct Step {
    std::vector<uint8_t> report;
    std::vector<Expected> events;
    const char* what;
  };
  // Trace: E going 0 → 4 gives pressed 4 and changed 4; a second 4 gives nothing; 0 gives pressed
  // 0 and changed 4. G keeps its own previous value, so 4 then 0x0C gives changed 0x08. The last E
  // report is compared with E's state 0x100, not G's.
  const Step steps[] = {
      {Sized({0, 0x12, 0x14, 0x04}, 20), {{4, 4, 0, 0}}, "E press from 0"},
      {Sized({0, 0x12, 0x14, 0x04}, 20), {}, "E same again: nothing"},
      {Sized({0, 0x12, 0x14, 0x00}, 20), {{0, 4, 0, 0}}, "E release"},
      {Sized({0, 0x12, 0x14, 0x00, 0x01}, 20), {{0x100, 0x100, 0, 0}}, "E high byte is bits 8-15"},
      {Sized({0, 0x12, 0x14, 0x00, 0x01, 0x2A}, 20), {{0, 0, 0x2A, 0}, {0, 0, 0, 0x2A}}, "E key code, state same"},
      {Sized({0, 0x12, 0x12, 0x04}, 20), {{4, 4, 0, 0}}, "G has its own memory"},
      {Sized({0, 0x12, 0x12, 0x0C}, 20), {{0x0C, 0x08, 0, 0}}, "G second button"},
      {Sized({0, 0x12, 0x14, 0x00, 0x00}, 20), {{0, 0x100, 0, 0}}, "E back to 0 from its own state"},
  };
  for (const Step& s : steps) {
    // Cleared per step, so ExpectEvents sees only this report's dispatches.
    Dispatched().clear();
    Feed(s.report);
    ExpectEvents(s.events, s.what);
  }
  // Button events carry the sender's identity.
  Dispatched().clear();
  // E's previous state is 0 here, so byte 3 = 1 yields exactly one event.
  Feed(Sized({0, 0x12, 0x14, 0x01}, 20));
  ASSERT_EQ(Dispatched().size(), 1u);
  const KT_BUTTON_EVENT_DEF e = Dispatched()[0];
  // 0x21 is Register's default model argument; the other values are the fields Register sets.
  EXPECT_EQ(e.modelId, 0x21);
  EXPECT_EQ(e.subProductId, 3);
  EXPECT_EQ(e.subVendorId, 4);
  EXPECT_EQ(e.revision, 41);
  EXPECT_EQ(e.vendorId, 0x1D57u);
  EXPECT_EQ(e.productId, 0xFA60u);
}

TEST_F(VendorDecoderTest, KindAButtonsStatusAcknowledgementAndCheck) {
  const unsigned uid = Register(KT_TYPE_GAMING_ARM);
  struct Step {
    std::vector<uint8_t> report;
    std::vector<Expected> events;
    std::vector<int> kinds;
    const char* what;
  };
  // Kind A: byte 1 is the low button byte, byte 2 the high byte and byte 3 a key code. A wrong
  // last byte drops the whole report. 0xFF 0xFF raises only event 8, and 0xFE 0xFD raises event 7
  // then 8 after storing bytes 3 and 4.
  const Step steps[] = {
      {Balanced({7, 0, 0, 0x2A, 0, 0, 0, 0}), {{0, 0, 0x2A, 0}, {0, 0, 0, 0x2A}}, {8},
       "key code with the state unchanged: exactly two dispatches"},
      {Balanced({7, 0x05, 0x01, 0, 0, 0, 0, 0}), {{0x105, 0x105, 0, 0}}, {8}, "buttons low and high byte"},
      {{7, 0x05, 0x01, 0, 0, 0, 0, 0x77}, {}, {}, "bad check: dropped, no event"},
      {Balanced({7, 0xFF, 0xFF, 0x0C, 0x12, 0, 0, 0}), {}, {8}, "acknowledgement: event 8 only"},
      {Balanced({7, 0xFE, 0xFD, 2, 3, 0, 0, 0}), {}, {7, 8}, "status: event 7 then 8"},
  };
  for (const Step& s : steps) {
    Dispatched().clear();
    // Cleared per step, so Kinds compares only this report's events.
    ClearEvents();
    Feed(s.report);
    ExpectEvents(s.events, s.what);
    EXPECT_EQ(Kinds(), s.kinds) << s.what;
  }
  // The status must show in both the listed record and the logic record, at offsets 44 and 52.
  const KT_ITEM_DEF listed = KT_GetDeviceInfoByUinqueID(uid);
  EXPECT_EQ(Word(listed, 44), 2u);
  EXPECT_EQ(Word(listed, 52), 3u);
  const KT_ITEM_DEF logic = KT_GetDeviceLogicInfoByUinqueID(uid);
  EXPECT_EQ(Word(logic, 44), 2u);
  EXPECT_EQ(Word(logic, 52), 3u);
}

TEST_F(VendorDecoderTest, EventEightCarriesTheReportAndTheSender) {
  const unsigned uid = Register(KT_TYPE_GAMING_ARM);
  Feed(Balanced({7, 0xFF, 0xFF, 0x0C, 0x12, 9, 8, 0}));
  ASSERT_EQ(Reports().size(), 1u);
  const SeenReport& r = Reports()[0];
  EXPECT_EQ(r.reportId, 7);
  // data omits the report id and ends with the byte that Balanced computed over bytes 1 to 6.
  EXPECT_EQ(r.data, (std::vector<uint8_t>{0xFF, 0xFF, 0x0C, 0x12, 9, 8, 0xFF ^ 0xFF ^ 0x0C ^ 0x12 ^ 9 ^ 8}));
  EXPECT_EQ(r.name, kRxPath);
  EXPECT_EQ(r.device.uniqueId, uid);
  EXPECT_EQ(r.flags, 0);

  // A longer report keeps its first 64 data bytes.
  Reports().clear();
  // Byte 1 and byte 79 are equal and the rest are zero, so bytes 1 to 79 XOR to zero. data[0]
  // being 0x42 shows that the 64 kept bytes start after the report id.
  std::vector<uint8_t> longReport(80, 0);
  longReport[1] = 0x42;
  longReport[79] = 0x42;  // XOR zero, more than 12 bytes: kind C, raised as event 8
  Feed(longReport);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].data.size(), 64u);
  EXPECT_EQ(Reports()[0].data[0], 0x42);
}

TEST_F(VendorDecoderTest, ReceiverNotificationsUseTheTransmitterSlotFromTheTopBits) {
  const unsigned uid = Register(KT_TYPE_PAR2403_RX);
  // Transmitter 3 reports status values 0x51 0x52, then asks for event 7.
  Feed(Balanced(Sized({0, 0xFD, (3 << 5) | 0x0E, 0x33, 0, 0x07, 4, 0x51, 0x52}, 33)));
  // Byte 2 is (3 << 5) | 0x0E = 0x6E, whose top three bits give slot 3. With byte 6 = 4, bytes 7
  // and 8 go into the transmitter's records and a single event 7 is raised.
  EXPECT_EQ(Kinds(), std::vector<int>{7});
  // The transmitter's logic record is looked up as the receiver's uid plus the slot.
  const KT_ITEM_DEF tx = KT_GetDeviceLogicInfoByUinqueID(uid + 3);
  EXPECT_EQ(Word(tx, 44), 0x51u);
  EXPECT_EQ(Word(tx, 52), 0x52u);
  const KT_ITEM_DEF rx = KT_GetDeviceInfoByUinqueID(uid);
  EXPECT_EQ(rx.txTable[3].status17, 0x51);
  EXPECT_EQ(rx.txTable[3].status16, 0x52);
  EXPECT_EQ(rx.txTable[3].modelId, 0x33) << "the rest of the entry stays";
  EXPECT_EQ(KT_GetDeviceLogicInfoByUinqueID(uid).txTable[3].status17, 0x51);
  EXPECT_EQ(Word(rx, 44), 0u) << "the receiver's own words are not the transmitter's";

  // Buttons of transmitter 3: model id from byte 3, revision from byte 5.
  Feed(Balanced(Sized({0, 0xFD, (3 << 5) | 0x0F, 0x33, 0, 0x07, 1, 0x02}, 33)));
  // With byte 6 = 1, byte 7 is the button state; 0x02 from a cleared state gives pressed 2 and
  // changed 2.
  ExpectEvents({{2, 2, 0, 0}}, "transmitter button");
  EXPECT_EQ(Dispatched()[0].modelId, 0x33);
  EXPECT_EQ(Dispatched()[0].revision, 7);
  // The product id stays the receiver's, while model and revision come from the report.
  EXPECT_EQ(Dispatched()[0].productId, 0xFA60u);

  // Horizontal wheel steps, byte 7 signed.
  Feed(Balanced(Sized({0, 0xFD, (3 << 5) | 0x0E, 0x33, 0, 0x07, 2, 0xFD}, 33)));
  // 0xFD read as a signed byte is -3.
  EXPECT_EQ(input::TakeHScrollSteps(), -3);

  // The receiver's own notification writes its record; slots 6 and 7 have no table entry.
  Feed(Balanced(Sized({0, 0xFD, 0x10, 0, 0, 0, 3, 0x61, 0x62}, 33)));
  // Byte 2 = 0x10 has zero top bits, which is the receiver itself. With byte 6 = 3, bytes 7 and 8
  // land at offsets 44 and 52 of its own records.
  EXPECT_EQ(Word(KT_GetDeviceInfoByUinqueID(uid), 44), 0x61u);
  EXPECT_EQ(Word(KT_GetDeviceLogicInfoByUinqueID(uid), 52), 0x62u);
  Feed(Balanced(Sized({0, 0xFD, (7 << 5) | 0x0E, 0, 0, 0, 3, 0x71, 0x72}, 33)));
  // After a notification for slot 7, txTable[5] is still expected to be zero.
  EXPECT_EQ(KT_GetDeviceInfoByUinqueID(uid).txTable[5].status17, 0);
}

// Not reset by the fixture, so each test that counts refreshes zeroes it first.
int g_refreshes = 0;
// Installed as opRefreshInfo through customise; it counts each refresh call.
int CountRefresh(unsigned) {
  ++g_refreshes;
  return 1;
}

TEST_F(VendorDecoderTest, ReceiverNotificationZeroStartsARefresh) {
  g_refreshes = 0;
  customise = [](KT_ITEM_DEF& r) { r.ops.opRefreshInfo = &CountRefresh; };
  Register(KT_TYPE_PAR2403_RX);
  // With byte 6 = 0 on the receiver's own notification, a refresh starts on another thread. The
  // wait must come before the checks, or the count and events may not have arrived.
  Feed(Balanced(Sized({0, 0xFD, 0x10, 0, 0, 0, 0, 1, 1}, 33)));
  device::WaitForRefreshThreads();
  EXPECT_EQ(g_refreshes, 1);
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 7})) << "the refresh thread's events";
}

TEST_F(VendorDecoderTest, GamingStatusWritesStageAndProfileWithinBounds) {
  const unsigned uid = Register(KT_TYPE_GAMING_ARM);
  // The first report changes stage and profile from their registered values, so events 6 and 7
  // follow.
  Feed(Balanced(Sized({1, 0x0C, 0x0A, 80, 90, 0x0B}, 16)));  // stage 2, profile 3
  EXPECT_EQ(Kinds(), (std::vector<int>{6, 7}));
  KT_ITEM_DEF r = KT_GetDeviceInfoByUinqueID(uid);
  EXPECT_EQ(Word(r, 52), 2u);
  EXPECT_EQ(Word(r, 44), 3u);
  // Byte 3 goes into the array at offset 56 and byte 4 into the one at offset 76, four bytes per
  // stage, so stage 2 is at +8.
  EXPECT_EQ(Word(r, 56 + 8), 80u);
  EXPECT_EQ(Word(r, 76 + 8), 90u);

  ClearEvents();
  Feed(Balanced(Sized({1, 0x0C, 0x02, 81, 91, 0x03}, 16)));  // same stage and profile, new values
  // Same stage and profile: the values are written without raising any event.
  EXPECT_TRUE(Kinds().empty());
  EXPECT_EQ(Word(KT_GetDeviceInfoByUinqueID(uid), 56 + 8), 81u);

  // Stage 7 has no slot: nothing past the five stages is written.
  Feed(Balanced(Sized({1, 0x0C, 0x07, 1, 1, 0x03}, 16)));
  r = KT_GetDeviceInfoByUinqueID(uid);
  // The stage itself is stored as 7, but no per-stage value is written; offset 84 keeps 91 from
  // the previous report.
  EXPECT_EQ(Word(r, 52), 7u);
  EXPECT_EQ(Word(r, 76 + 8), 91u);
  // 96 is 76 + 4 * 5, the first word past five stages of the second array.
  EXPECT_EQ(Word(r, 96), 0u);

  // The 16-bit state: event 8 only when it changes.
  ClearEvents();
  Feed(Balanced(Sized({1, 0x0B, 0x34, 0x12}, 16)));
  Feed(Balanced(Sized({1, 0x0B, 0x34, 0x12}, 16)));
  Feed(Balanced(Sized({1, 0x0B, 0x35, 0x12}, 16)));
  // Bytes 2 and 3 form the state. The repeat raises nothing, so three reports give two event 8s.
  EXPECT_EQ(Kinds(), (std::vector<int>{8, 8}));

  // 0x13 0x13: the flag and two fields, silently.
  ClearEvents();
  // Byte 4 becomes gamingByte and bytes 5 to 7 a little-endian value: 0x01, 0x02, 0x03 gives
  // 0x030201.
  Feed(Balanced(Sized({1, 0x13, 0x13, 0, 0x44, 0x01, 0x02, 0x03}, 16)));
  EXPECT_TRUE(Kinds().empty());
  r = KT_GetDeviceInfoByUinqueID(uid);
  EXPECT_NE(r.flags & KT_FLAG_GAMING_1, 0u);
  EXPECT_EQ(r.gamingByte, 0x44);
  EXPECT_EQ(r.gamingValue, 0x030201);
  EXPECT_TRUE(Dispatched().empty());
}

TEST_F(VendorDecoderTest, FamilyOneStatusUpdatesTheRecordThenRaisesItsEvents) {
  g_refreshes = 0;
  customise = [](KT_ITEM_DEF& r) { r.ops.opRefreshInfo = &CountRefresh; };
  const unsigned uid = Register(KT_TYPE_AIT_RX);
  // Kind F is fed without Balanced. Byte 4 goes to infoByte and info5, byte 5 to modelId and byte
  // 9 to battery and info4. The events come as 8, 8, then 6, 7.
  Feed(Sized({0, 0x12, 0x13, 0, 0x5C, 0x27, 0, 0, 0x00, 80}, 20));
  EXPECT_EQ(Kinds(), (std::vector<int>{8, 8, 6, 7}));
  KT_ITEM_DEF r = KT_GetDeviceInfoByUinqueID(uid);
  EXPECT_EQ(r.infoByte, 0x5C);
  EXPECT_EQ(r.modelId, 0x27);
  EXPECT_EQ(r.batteryLevel, 80);
  EXPECT_EQ(r.txTable[0].modelId, 0x27);
  EXPECT_EQ(r.txTable[0].info4, 80);
  EXPECT_EQ(r.txTable[0].info5, 0x5C);
  EXPECT_EQ(KT_GetDeviceLogicInfoByUinqueID(uid).modelId, 0x27);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].flags, 0);
  // Bit 5 of byte 8 is clear, so no refresh.
  EXPECT_EQ(g_refreshes, 0);

  // Bit 5 of byte 8: the device asks for a refresh.
  ClearEvents();
  Reports().clear();
  // Byte 8 = 0x20 sets bit 5, so both event-8 reports carry flags 0x40 and a refresh thread runs,
  // hence the wait.
  Feed(Sized({0, 0x12, 0x13, 0, 0x5C, 0x27, 0, 0, 0x20, 80}, 20));
  device::WaitForRefreshThreads();
  EXPECT_EQ(g_refreshes, 1);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].flags, 0x40);
  EXPECT_EQ(Reports()[1].flags, 0x40);
}

TEST_F(VendorDecoderTest, KindGRaisesEightAfterTheButtonsAndRefreshesOnRequest) {
  g_refreshes = 0;
  customise = [](KT_ITEM_DEF& r) { r.ops.opRefreshInfo = &CountRefresh; };
  Register(KT_TYPE_AIT_RX);
  // Byte 3 = 1 is the button state and byte 7 = 0x20 asks for a refresh, which runs on a thread.
  Feed(Sized({0, 0x12, 0x12, 0x01, 0, 0, 0, 0x20}, 20));
  device::WaitForRefreshThreads();
  ExpectEvents({{1, 1, 0, 0}}, "G");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].flags, 0x40);
  EXPECT_EQ(g_refreshes, 1);
}

TEST_F(VendorDecoderTest, SenderRequirementsOfEachKind) {
  Register(KT_TYPE_DAR2801);  // registered, but neither type 1 nor type 6
  Feed(Sized({0, 0x12, 0x14, 0x01}, 20));
  Feed(Sized({0, 0x12, 0x12, 0x01}, 20));
  // A 35-byte report 7 is kind H; it is ignored from this type too.
  Feed(Sized({7, 0x01}, 35));
  EXPECT_TRUE(Dispatched().empty());
  Feed({0, 0x0C, 0x12, 0x03, 0x05, 0x06});  // kind D takes any registered sender
  ExpectEvents({{6, 6, 0, 0}}, "D");

  // Nothing from a sender that is not registered, except the family-1 kinds below.
  Dispatched().clear();
  // Not registered, and its name carries a different vendor id from the receiver's.
  const std::string stranger = "\\\\?\\hid#vid_9999&pid_0001#8&1&0&0000#{x}";
  Feed({0, 0x0C, 0x12, 0x03, 0x05, 0x01}, stranger);
  Feed(Balanced({7, 1, 0, 0, 0, 0, 0, 0}), stranger);
  EXPECT_TRUE(Dispatched().empty());
  EXPECT_TRUE(Kinds().empty());

  // Without an application callback the family-1 and family-6 kinds do nothing.
  lib::SetEventCallback(nullptr);
  // After the callback is cleared, a family-one report from this sender yields no dispatch.
  Feed(Sized({0, 0x12, 0x14, 0x01}, 20), stranger);
  EXPECT_TRUE(Dispatched().empty());
}

TEST_F(VendorDecoderTest, UnregisteredFamilyOneSenderIsKnownByTheIdsInItsName) {
  struct Case {
    std::string name;
    std::size_t length;
    bool accepted;
    const char* what;
  };
  // Accepted only when pid_ is followed by four hex digits in either case with a non-zero value.
  // The vendor and product ids then come from the name.
  const Case cases[] = {
      {"\\\\?\\HID#VID_1D57&PID_FA61#8&1&0&0000#{x}", 20, true, "upper case"},
      {"\\\\?\\hid#vid_1d57&pid_fa61#8&1&0&0000#{x}", 20, true, "lower case"},
      {"\\\\?\\hid#vid_1d57&pid_0000#8&1&0&0000#{x}", 20, false, "product id 0"},
      {"\\\\?\\hid#vid_1d57&pid_fa6#8&1&0&0000#{x}", 20, false, "three digits"},
      {"\\\\?\\hid#vid_1d57#8&1&0&0000#{x}", 20, false, "no pid_"},
      {"\\\\?\\hid#vid_1d57&pid_fa61#8&1&0&0000#{x}", 16, false, "no byte 16 for the model id"},
  };
  for (const Case& c : cases) {
    // Reset per case, so every case compares against a cleared state and 0x02 is always a change.
    device::ResetVendorDecoderForTesting();
    Dispatched().clear();
    std::vector<uint8_t> report = Sized({0, 0x12, 0x14, 0x02}, c.length);
    // For an unregistered sender the model id is byte 16. The 16-byte case has no such byte and is
    // rejected.
    if (c.length > 16) report[16] = 0x45;
    Feed(report, c.name);
    if (!c.accepted) {
      EXPECT_TRUE(Dispatched().empty()) << c.what;
      continue;
    }
    ASSERT_EQ(Dispatched().size(), 1u) << c.what;
    EXPECT_EQ(Dispatched()[0].vendorId, 0x1D57u) << c.what;
    EXPECT_EQ(Dispatched()[0].productId, 0xFA61u) << c.what;
    EXPECT_EQ(Dispatched()[0].modelId, 0x45) << c.what;
  }
}

TEST_F(VendorDecoderTest, ShortReportsAndLongNamesAreIgnored) {
  Register(KT_TYPE_AIT_RX);
  const std::vector<uint8_t> cases[] = {
      {}, {0}, {0, 0x0C, 0x12, 0x03, 0x05},          // D without its button byte
      {0, 0x12, 0x14, 0x01, 0x00},                   // E without its key code
      {0, 0x12, 0x13, 0, 0x5C, 0x27, 0, 0, 0x20},    // F without its battery byte
      {0, 0x12, 0x12, 0x01, 0, 0, 0},                // G without byte 7
  };
  for (const auto& c : cases) Feed(c);
  EXPECT_TRUE(Dispatched().empty());
  EXPECT_TRUE(Kinds().empty());
  // Index 0 is the one registered record, and 0x21 is Register's default model, so byte 5 (0x27)
  // was never written.
  EXPECT_EQ(KT_GetDeviceInfoByIndex(0).modelId, 0x21) << "F cut short wrote nothing";

  // A sender name longer than 1023 characters ends the decoding.
  std::string longName = kRxPath;
  // 1024 characters is one past the 1023 allowed.
  longName.resize(1024, 'x');
  Feed(Sized({0, 0x12, 0x14, 0x01}, 20), longName);
  EXPECT_TRUE(Dispatched().empty());
}

// Random reports of every length against registered senders of each family: nothing is read past
// a report (the sanitizer build checks) and every dispatch is a real change or one key code edge.
TEST_F(VendorDecoderTest, RandomReportsAreDecodedSafely) {
  // The first three are registered, each with a different type; the last one is not.
  const std::string paths[] = {
      kRxPath,
      "\\\\?\\hid#vid_1d57&pid_fa70&mi_00#7&11111111&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
      "\\\\?\\hid#vid_1d57&pid_fa71&mi_00#7&22222222&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
      "\\\\?\\hid#vid_1d57&pid_fa72#7&33333333&0&0000#{x}",  // not registered
  };
  const int types[] = {KT_TYPE_AIT_RX, KT_TYPE_GAMING_ARM, KT_TYPE_BT_FF31};
  for (int i = 0; i < 3; ++i) Register(types[i], 0x21, paths[i]);
  // A fixed seed makes any failing sequence repeatable.
  std::mt19937 rng(20261213);
  // Signature prefixes, so about half the reports reach a decoding branch instead of being
  // classified as nothing.
  const uint8_t heads[][3] = {{0, 0x12, 0x14}, {0, 0x12, 0x13}, {0, 0x12, 0x12}, {0, 0x0C, 0x12}, {7, 0xFE, 0xFD},
                              {0, 0xFD, 0x0E}, {1, 0x0C, 0x02}, {1, 0x13, 0x13}, {7, 0xFF, 0xFF}};
  for (int round = 0; round < 20000; ++round) {
    // Lengths 0 to 69: empty reports and reports past the 64-byte data cap both occur.
    std::vector<uint8_t> r(rng() % 70);
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    if (!r.empty() && rng() % 2 == 0)
      std::memcpy(r.data(), heads[rng() % std::size(heads)], std::min<std::size_t>(3, r.size()));
    // About a third of the reports longer than 4 bytes get a balancing last byte, as Balanced
    // gives, so kinds guarded by the check are decoded too.
    if (r.size() > 4 && rng() % 3 == 0) {
      uint8_t x = 0;
      for (std::size_t i = 1; i + 1 < r.size(); ++i) x = static_cast<uint8_t>(x ^ r[i]);
      r.back() = x;
    }
    Feed(r, paths[rng() % std::size(paths)]);
  }
  device::WaitForRefreshThreads();
  // Requires at least one dispatch, so the checks below cannot pass on an empty list.
  ASSERT_FALSE(Dispatched().empty());
  for (const KT_BUTTON_EVENT_DEF& e : Dispatched()) {
    // A button event has a non-zero changed mask and no key. A key event has no button state and
    // exactly one of key press or key release set.
    const bool buttons = e.changed != 0 && e.keyPressed == 0 && e.keyReleased == 0;
    const bool key = e.pressed == 0 && e.changed == 0 && ((e.keyPressed != 0) != (e.keyReleased != 0));
    EXPECT_TRUE(buttons || key);
  }
}

}  // namespace
}  // namespace kt::test
