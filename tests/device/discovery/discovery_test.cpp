// The full enumeration, the filters, several collections of one device, arrival and removal.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/library_state.h"
#include "device/discovery.h"
#include "device/gaming/gaming_io.h"
#include "device/probes/probe_chain.h"
#include "device/sim/families/gaming_memory_firmware.h"
#include "device/sim/sim_firmware.h"
#include "discovery_fixture.h"

namespace kt::test {
namespace {

using device::probes::ProbeOutcome;

// The cases below that give only a type expect it to match any desk device of that type, so the
// defaults, 255 and zero, leave those fields unconstrained there.
KT_FILTER_DEF Filter(uint8_t type, uint16_t model = 255, uint16_t vid = 255, uint16_t pid = 255, uint32_t usbVid = 0,
                     uint32_t usbPid = 0) {
  KT_FILTER_DEF f{};
  f.type = type;
  f.model_id = model;
  f.vid = vid;
  f.pid = pid;
  f.usb_vid = usbVid;
  f.usb_pid = usbPid;
  return f;
}

// A multiset, so a type registered several times is counted each time; the generic type 254 shows
// up four times in one case below.
std::multiset<int> Types() {
  std::multiset<int> types;
  for (int i = 0; i < KT_GetDeviceCount(); ++i) types.insert(KT_GetDeviceInfoByIndex(static_cast<unsigned>(i)).type);
  return types;
}

class EnumerationTest : public DiscoveryTest {};

// Ten device records, one per desk type, and twelve logic records; event 4 comes once and last,
// after every event 0 (one per device) and every event 1 (one per logic record).
TEST_F(EnumerationTest, DeskRegistersEveryDeviceThenRaisesEventFourWithTheCount) {
  DeskDevices();
  device::InstallDiscovery();
  const int count = device::RunFullEnumeration();
  EXPECT_EQ(count, 10);
  EXPECT_EQ(Types(), (std::multiset<int>{1, 2, 3, 5, 6, 7, 9, 10, 14, 254}));
  // Receiver with transmitters in slots 1 and 3: three logic records; every other device one.
  EXPECT_EQ(KT_GetDeviceLogicCount(), 12);

  const auto events = EventLog::Get().Snapshot();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, 4);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const SeenEvent& e) { return e.kind == 0; }), 10);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const SeenEvent& e) { return e.kind == 1; }), 12);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const SeenEvent& e) { return e.kind == 4; }), 1);
}

TEST_F(EnumerationTest, EventFourCarriesThePointerToTheCount) {
  DeskDevices();
  // Static, because the hook is a capture-less lambda that cannot reach a local; reset here so a
  // repeated run does not see an old value.
  static int seen = -1;
  seen = -1;
  EventLog::Get().onEvent = [](const KT_CALLBACK_EVENT& ev) {
    if (ev.kind == 4) seen = *static_cast<int*>(ev.data);
  };
  device::RunFullEnumeration();
  // Unhooked before the check, so no later event writes to seen.
  EventLog::Get().onEvent = nullptr;
  EXPECT_EQ(seen, 10);
}

TEST_F(EnumerationTest, ASecondEnumerationStartsFromAnEmptyRegistry) {
  DeskDevices();
  EXPECT_EQ(device::RunFullEnumeration(), 10);
  EXPECT_EQ(device::RunFullEnumeration(), 10);
  EXPECT_EQ(KT_GetDeviceLogicCount(), 12);
  // Unique ids keep growing across enumerations.
  unsigned highest = 0;
  for (int i = 0; i < 10; ++i) highest = std::max(highest, KT_GetDeviceInfoByIndex(static_cast<unsigned>(i)).uniqueId);
  // Ids start at 10 for the first registration and step by ten per device, so the first run uses
  // 10 to 100 and the second 110 to 200; a registry that restarted its ids would give 100 here.
  EXPECT_EQ(highest, 200u);
}

TEST_F(EnumerationTest, KtFindAllDeviceRunsTheInstalledEnumeration) {
  DeskDevices();
  device::InstallDiscovery();
  lib::SetEventCallback(nullptr);  // without a callback it runs in the caller
  EXPECT_EQ(KT_FindAllDevice(), 10);
  EXPECT_EQ(KT_GetDeviceCount(), 10);
}

// --- Filters ---------------------------------------------------------------------------------------

struct FilterCase {
  // The case name, turned into the test name by FilterName.
  const char* what;
  std::vector<KT_FILTER_DEF> filters;
  // Types of the device records expected after a full desk enumeration under these filters.
  std::multiset<int> types;
};

class FilterTest : public DiscoveryTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, DecidesWhichProbesRunAndWhatIsAccepted) {
  const FilterCase& c = GetParam();
  DeskDevices();
  // The no-filter case passes an empty vector and a count of zero.
  lib::SetFilters(c.filters.data(), static_cast<int>(c.filters.size()));
  device::RunFullEnumeration();
  EXPECT_EQ(Types(), c.types);
}

// Each case sets the filters and then runs a full desk enumeration, so both the choice of probes
// and the acceptance of what they find are tested.
const FilterCase kFilters[] = {
    {"no filter accepts everything", {}, {1, 2, 3, 5, 6, 7, 9, 10, 14, 254}},
    // Only type 2: the check codes stop every probe but 6 and the two without a code (4 and 7),
    // whose own filter match fails; no generic "Mouse" either.
    {"only type 2", {Filter(2)}, {2}},
    {"type 2 of another model", {Filter(2, 3)}, {}},
    {"type 2 of its model and sub vendor", {Filter(2, 1, 1)}, {2}},
    // The DAR 2801 match leaves USB ids out.
    {"type 2 with other usb ids", {Filter(2, 1, 1, 255, 0x1111, 0x2222)}, {2}},
    // The receiver is accepted through a connected transmitter's model.
    {"type 14 by a transmitter's model", {Filter(14, 61, 4)}, {14}},
    {"type 14 of an unknown model", {Filter(14, 99)}, {}},
    // Type 10 of another model is refused, and its interface is not a mouse.
    {"type 10 of its sub vendor", {Filter(10, 255, 2)}, {10}},
    {"type 10 of another sub vendor", {Filter(10, 255, 3)}, {}},
    // A generic filter takes the plain mouse, and the rejected AIT receiver and G4 mouse end as
    // generic mice because they are mice too (the G4 probe has no filter match of its own).
    {"types 254 and 5", {Filter(254), Filter(5)}, {5, 254, 254, 254, 254}},
    {"generic mice of one vendor only", {Filter(254, 255, 255, 255, 0x3C1F, 0x1001)}, {254}},
    // Probes 8 and 9 and 3 register without a filter match once their type is named.
    {"types 6, 7 and 9", {Filter(6), Filter(7), Filter(9)}, {6, 7, 9}},
    {"type 3 of its ids", {Filter(3, 3, 5, 6, 0x3C1F, 0x0E18)}, {3}},
    {"type 3 of other usb ids", {Filter(3, 3, 5, 6, 7, 8)}, {}},
};

// gtest parameter names may hold only letters, digits and underscores: "type 2 of another model"
// becomes type_2_of_another_model.
std::string FilterName(const ::testing::TestParamInfo<FilterCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Desk, FilterTest, ::testing::ValuesIn(kFilters), FilterName);

// --- One device, several collections ------------------------------------------------------------

const std::string kMouse0 = "\\\\?\\hid#vid_3c1f&pid_1001&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Another collection of the same vid_3c1f&pid_1001 device as kMouse0, with the same instance
// prefix, so both belong to one mouse.
const std::string kMouse1 =
    "\\\\?\\hid#vid_3c1f&pid_1001&mi_01&col01#7&1a2b3c4d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class CollectionsTest : public DiscoveryTest {};

TEST_F(CollectionsTest, MouseWithSeveralCollectionsRegistersOnce) {
  DeskDevices();
  device::RunFullEnumeration();
  int mice = 0;
  for (int i = 0; i < KT_GetDeviceCount(); ++i) {
    const KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(static_cast<unsigned>(i));
    // Every desk mouse of type 254 is checked here, and the count below must be one even though
    // two collections of this mouse are enumerated.
    if (r.type == 254) {
      ++mice;
      EXPECT_EQ(r.vendorId, 0x3C1Fu);
      EXPECT_EQ(KT_UTF8(r.name), "Mouse");
    }
  }
  EXPECT_EQ(mice, 1);
  // Either collection's path finds the one record.
  const KT_ITEM_DEF a = KT_GetDeviceInfoByPath(const_cast<KT_WCHAR*>(Utf8ToUtf16(kMouse0).c_str()));
  const KT_ITEM_DEF b = KT_GetDeviceInfoByPath(const_cast<KT_WCHAR*>(Utf8ToUtf16(kMouse1).c_str()));
  EXPECT_EQ(a.type, 254);
  EXPECT_EQ(a.uniqueId, b.uniqueId);
}

TEST_F(CollectionsTest, FamilyCollectionWinsOverItsSiblingMouseInEitherOrder) {
  const std::string vendor =
      "\\\\?\\hid#vid_3c1f&pid_0a17&mi_01#8&4d5e6f70&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  const std::string mouse =
      "\\\\?\\hid#vid_3c1f&pid_0a17&mi_00#8&4d5e6f70&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  const std::string json = R"({"devices": [{"container": "{c1}", "vendor_id": 1, "product_id": 2, "usage_page": 1,
      "usage": 2, "collections": [
        {"path": ")" + Escaped(vendor) + R"(", "feature_length": 9, "firmware": {"model": "ait", "model_id": 5}},
        {"path": ")" + Escaped(mouse) + R"(", "firmware": {"model": "plain_mouse"}}]}]})";
  // SetUp runs once for both orders, so each pass resets the registry and the event log and loads
  // the description again.
  for (bool mouseFirst : {true, false}) {
    SCOPED_TRACE(mouseFirst);
    device::ResetRegistryForTesting();
    EventLog::Get().Clear();
    Devices(json);
    // Enumeration enters container ids before probing, so this call is needed when paths are
    // probed one at a time, as here.
    EnterContainerIds();
    if (mouseFirst) {
      device::ProbeChain(Utf8ToUtf16(mouse));
      // Mouse first: the generic probe registers it as type 254, and the family collection probed
      // next must replace it.
      EXPECT_EQ(OnlyDevice().type, 254);
      device::ProbeChain(Utf8ToUtf16(vendor));
    } else {
      device::ProbeChain(Utf8ToUtf16(vendor));
      const auto outcomes = device::probes::RunProbeChain(Utf8ToUtf16(mouse));
      EXPECT_EQ(outcomes.back(), ProbeOutcome::kClaimed);  // found, nothing registered
    }
    EXPECT_EQ(OnlyDevice().type, 1);
    const auto kinds = EventLog::Get().Kinds();
    // Event 2 comes with a device record's removal (as in ArrivalTest): once when the generic
    // mouse record gives way, and not at all when the family record came first.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 2), mouseFirst ? 1 : 0);
  }
}

// --- Arrival and removal -------------------------------------------------------------------------

class ArrivalTest : public DiscoveryTest {};

TEST_F(ArrivalTest, ArrivalProbesThePathAndRemovalTakesItOut) {
  DeskDevices();
  const std::string receiver =
      "\\\\?\\HID#VID_3C1F&PID_2403&MI_00#8&3C4D5E6F&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  // The notice gives the path in upper case; the record is expected under the lower-cased path.
  device::OnDeviceArrival(Utf8ToUtf16(receiver));
  // Arrival handling runs on its own threads; the test waits for them, with a limit of 5000,
  // before reading the list.
  ASSERT_TRUE(device::WaitForArrivalThreads(5000));
  const KT_ITEM_DEF r = OnlyDevice();
  EXPECT_EQ(r.type, 14);
  // The notice's name was lower-cased, and its container id entered.
  std::string lower = receiver;
  for (char& c : lower) c = AsciiLower(c);
  EXPECT_EQ(KT_UTF8(r.path), lower);
  EXPECT_TRUE(device::LookupContainerId(Utf8ToUtf16(lower)).has_value());
  // The receiver record plus its two transmitters' logic records.
  EXPECT_EQ(KT_GetDeviceLogicCount(), 3);

  // Cleared so that the check below sees only the removal events.
  EventLog::Get().Clear();
  // Removal is given the original upper-case path and must still find the record stored in lower
  // case.
  device::OnDeviceRemoval(Utf8ToUtf16(receiver));
  EXPECT_EQ(KT_GetDeviceCount(), 0);
  EXPECT_EQ(KT_GetDeviceLogicCount(), 0);
  // One event 2 for the device record, then one event 3 for each of its three logic records.
  EXPECT_EQ(EventLog::Get().Kinds(), (std::vector<int>{2, 3, 3, 3}));
}

TEST_F(ArrivalTest, ArrivalAddsToTheListWithoutClearingIt) {
  DeskDevices();
  device::RunFullEnumeration();
  const std::string extra = "\\\\?\\hid#vid_1234&pid_0001#9&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  // A new plain mouse with vendor 0x1234, added after the desk enumeration so that only the
  // arrival can register it.
  backend_->Add(sim::SimDeviceSpec{Utf8ToUtf16(extra), Utf8ToUtf16("{c9}"), HidCaps{2, 1, 5, 0, 0},
                                   HidAttributes{0x1234, 1, 0}, std::nullopt, std::nullopt, std::nullopt, {}},
                std::make_unique<sim::PlainMouseFirmware>());
  device::OnDeviceArrival(Utf8ToUtf16(extra));
  ASSERT_TRUE(device::WaitForArrivalThreads(5000));
  // The ten desk records stay and the new device is added to them.
  EXPECT_EQ(KT_GetDeviceCount(), 11);
  EXPECT_EQ(DeviceAt(extra).vendorId, 0x1234u);
}

TEST_F(ArrivalTest, ResumeRunsAFullEnumeration) {
  DeskDevices();
  device::OnResumeFromSleep();  // with a callback: on its own thread
  // Event 4 marks the end of the enumeration, and the arrival threads must also be finished before
  // the count is read.
  ASSERT_TRUE(EventLog::Get().WaitFor(4, 1));
  ASSERT_TRUE(device::WaitForArrivalThreads(5000));
  EXPECT_EQ(KT_GetDeviceCount(), 10);
}

// --- Operation slots of the desk's records ----------------------------------------------------------

// The numbers of the record's non-null operation slots.
std::set<int> SetSlots(const KT_DEVICE_OPS& ops) {
  // KT_DEVICE_OPS is read as twenty pointer-sized words, so a slot's number is its position in the
  // struct.
  std::array<std::uintptr_t, 20> slots{};
  // Fails the build if the struct ever holds anything other than exactly twenty such words.
  static_assert(sizeof slots == sizeof ops);
  // Copies the bytes instead of casting, so the slots can be read as integers without
  // reinterpreting the struct.
  std::memcpy(slots.data(), &ops, sizeof ops);
  std::set<int> set;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i] != 0) set.insert(static_cast<int>(i));
  return set;
}

// The desk interfaces the operation tests reach by path; DeviceAt compares whole strings, so each
// must match the registered path exactly.
const std::string kDar2801 =
    "\\\\?\\hid#vid_3c1f&pid_5101&mi_01&col02#8&2b3c4d5e&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kAit = "\\\\?\\hid#vid_3c1f&pid_0a17&mi_00#8&4d5e6f70&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kFeature33 =
    "\\\\?\\hid#vid_3c1f&pid_0033&mi_02#8&5e6f7081&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kBtFf31 =
    "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002046d_pid&b031&col03#9&6f708192&0&0002#{4d1e55b2-f16f-"
    "11cf-88cb-001111000030}";
const std::string kGamingArm =
    "\\\\?\\hid#vid_3c1f&pid_0e18&mi_02#8&8192a3b4&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kGamingG4 =
    "\\\\?\\hid#vid_3c1f&pid_0c44&mi_00#8&92a3b4c5&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class DeskOperationsTest : public DiscoveryTest {
 protected:
  // Loads the desk and installs discovery but does not enumerate, so a test can set up firmware
  // state first and then run the enumeration itself.
  void SetUp() override {
    DiscoveryTest::SetUp();
    DeskDevices();
    device::InstallDiscovery();
  }
  unsigned int Uid(const std::string& path) {
    const KT_ITEM_DEF r = DeviceAt(path);
    // DeviceAt returns uniqueId 0 when the path is missing, so a wrong path fails here and names
    // itself.
    EXPECT_NE(r.uniqueId, 0u) << path;
    return r.uniqueId;
  }
  // What the device received through `request` since the last ClearReceived.
  std::vector<std::vector<uint8_t>> Sent(const std::string& path, sim::SimRequest request) {
    std::vector<std::vector<uint8_t>> sent;
    for (const sim::SimReport& r : Device(path).Received(request)) sent.push_back(r.bytes);
    return sent;
  }
};

// Each desk type occurs once, so keying the map by type loses no record.
TEST_F(DeskOperationsTest, EachFamilyHasTheSlotsOfItsOperations) {
  ASSERT_EQ(device::RunFullEnumeration(), 10);
  const std::map<int, std::set<int>> expected = {
      {1, {0, 1, 7, 8, 10, 12, 14, 19}},   // AIT revision 41: temporary DPI too
      {2, {3, 4, 7, 12, 14, 15, 17, 19}},  // DAR 2801 without memory access
      {3, {8, 10, 12}},                    // gaming ARM receiver
      {5, {8, 10}},
      {6, {12}},
      {7, {}},  // the "QX4" Mosart kind pairs no transmitters
      {9, {}},
      {10, {12}},
      {14, {0, 1, 2, 5, 6, 9, 10, 11, 12, 13}},
      {254, {}},
  };
  std::map<int, std::set<int>> seen;
  for (int i = 0; i < KT_GetDeviceCount(); ++i) {
    const KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(static_cast<unsigned>(i));
    seen[r.type] = SetSlots(r.ops);
  }
  EXPECT_EQ(seen, expected);

  // The PAR 2403 transmitters' logic records: the receiver's transmitter slots moved down, pairing,
  // RF test and refresh cleared.
  int transmitters = 0;
  for (int i = 0; i < KT_GetDeviceLogicCount(); ++i) {
    const KT_ITEM_DEF r = KT_GetDeviceLogicInfoByIndex(static_cast<unsigned>(i));
    // txIndex 0 marks the receiver's own record; only transmitter records are checked.
    if (r.txIndex == 0) continue;
    ++transmitters;
    EXPECT_EQ(SetSlots(r.ops), (std::set<int>{2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13})) << int{r.txIndex};
    // The transmitter's mask operation moved down into the plain mask slot.
    EXPECT_EQ(r.ops.opSetButtonMask, r.ops.opTxSetButtonMask);
  }
  EXPECT_EQ(transmitters, 2);
}

// An exported operation on a desk device and the report the device must receive last: the listed
// bytes, then zeros to the end of the report.
struct SentCase {
  const char* what;
  // A pointer, because the constant paths are std::string objects defined elsewhere in this
  // namespace.
  const std::string* path;
  sim::SimRequest request;
  // Returns the exported call's result; 1 counts as success below.
  std::function<int(unsigned int uid)> call;
  std::vector<uint8_t> report;
};

// The bytes are the start of the report the device must get last; the test pads them with zeros to
// that report's length.
const SentCase kSentCases[] = {
    {"dar2801 mask: all 16 bits and the flag", &kDar2801, sim::SimRequest::kSetFeature,
     [](unsigned int uid) { return KT_SetButtonMask(uid, 0x1234, 7, 0, 1); },
     {0x05, 0x00, 0x00, 0x11, 0x11, 0x34, 0x01, 0x12}},
    {"dar2801 temporary dpi", &kDar2801, sim::SimRequest::kSetFeature,
     [](unsigned int uid) { return KT_SetTempDPI(uid, 3, 4); }, {0x05, 0x00, 0x00, 0x11, 0x15, 0x01, 0x00, 3, 4}},
    {"dar2801 device state", &kDar2801, sim::SimRequest::kSetFeature,
     [](unsigned int uid) { return KT_SetDeviceState(uid, 2); }, {0x05, 0x00, 0x00, 0x11, 0x0F, 2}},
    // Low mask byte, c, the flag as 0/1, and the check byte over bytes 1-7.
    {"ait mask", &kAit, sim::SimRequest::kSetFeature,
     [](unsigned int uid) { return KT_SetButtonMask(uid, 0x311C, 1, 0, 50); },
     {0x00, 0x02, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1F}},
    {"ait mask with c", &kAit, sim::SimRequest::kSetFeature,
     [](unsigned int uid) { return KT_SetButtonMask(uid, 0x01, 0, 0x40, 50); },
     {0x00, 0x02, 0x01, 0x40, 0x00, 0x00, 0x00, 0x00, 0x43}},
    {"ait temporary dpi", &kAit, sim::SimRequest::kSetFeature,
     [](unsigned int uid) { return KT_SetTempDPI(uid, 3, 4); },
     {0x00, 0x06, 0xD0, 0x03, 0x04, 0xD7, 0x00, 0x00, 0x06}},
    {"feature33 mask", &kFeature33, sim::SimRequest::kSetFeature,
     [](unsigned int uid) { return KT_SetButtonMask(uid, 0x21C, 0, 0, 7); },
     {0x00, 0x0C, 0x12, 0x03, 0x05, 0x01, 0x1C, 0x00, 0x1D}},
    {"bluetooth ff31 mask", &kBtFf31, sim::SimRequest::kSetOutputReport,
     [](unsigned int uid) { return KT_SetButtonMask(uid, 0x1C, 0, 0, 16); },
     {0x07, 0x01, 0x0C, 0x12, 0x03, 0x05, 0x1C}},
};

class DeskSentTest : public DeskOperationsTest, public ::testing::WithParamInterface<SentCase> {};

TEST_P(DeskSentTest, ExportedOperationSendsTheFamilyBytes) {
  const SentCase& c = GetParam();
  device::RunFullEnumeration();
  const unsigned int uid = Uid(*c.path);
  // Clears the traffic of the enumeration's probes, so only this operation's reports are compared.
  Device(*c.path).ClearReceived();
  EXPECT_EQ(c.call(uid), 1);
  const auto sent = Sent(*c.path, c.request);
  ASSERT_FALSE(sent.empty());
  std::vector<uint8_t> expected = c.report;
  // A report shorter than the listed bytes would be cut here, and the comparison would then fail.
  expected.resize(sent.back().size(), 0);
  EXPECT_EQ(sent.back(), expected);
}

std::string SentName(const ::testing::TestParamInfo<SentCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Desk, DeskSentTest, ::testing::ValuesIn(kSentCases), SentName);

// Two writes give four set-feature reports: an unlock before each state command.
TEST_F(DeskOperationsTest, AitWritesComeAfterTheUnlockAndTagTheDeviceStateWithTheCounter) {
  device::RunFullEnumeration();
  const unsigned int uid = Uid(kAit);
  Device(kAit).ClearReceived();
  EXPECT_EQ(KT_SetDeviceState(uid, 0x35), 1);
  EXPECT_EQ(KT_SetDeviceState(uid, 0x35), 1);
  const auto sent = Sent(kAit, sim::SimRequest::kSetFeature);
  ASSERT_EQ(sent.size(), 4u);
  const std::vector<uint8_t> unlock{0x00, 0x00, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x00};
  EXPECT_EQ(sent[0], unlock);
  EXPECT_EQ(sent[2], unlock);
  for (const auto& state : {sent[1], sent[3]}) {
    EXPECT_EQ(state[1], 0x06);
    // The high nibble of byte 2 is fixed at 0xE; the low nibble is the command counter.
    EXPECT_EQ(state[2] & 0xF0, 0xE0);
    EXPECT_EQ(state[3], 0x35);
    // A check byte: with counter byte 0xE7 and state 0x35, byte 5 must be 0x35 ^ 0xE7 = 0xD2.
    EXPECT_EQ(state[5], state[3] ^ state[2]);
  }
  // The counter moves on between commands.
  EXPECT_EQ((sent[1][2] + 1) & 0x0F, sent[3][2] & 0x0F);
}

TEST_F(DeskOperationsTest, OperationsAFamilyLacksAnswerNotSupportedAndSendNothing) {
  device::RunFullEnumeration();
  Device(kFeature33).ClearReceived();
  Device(kBtFf31).ClearReceived();
  // 256 is the answer for an operation the family lacks.
  EXPECT_EQ(KT_SetTempDPI(Uid(kFeature33), 1, 2), 256);
  EXPECT_EQ(KT_SetDeviceState(Uid(kFeature33), 1), 256);
  EXPECT_EQ(KT_SetDeviceState(Uid(kBtFf31), 1), 256);
  // Received() without a request type covers every kind of report, so nothing at all may reach the
  // devices.
  EXPECT_TRUE(Device(kFeature33).Received().empty());
  EXPECT_TRUE(Device(kBtFf31).Received().empty());
}

TEST_F(DeskOperationsTest, GamingProbesReadTheDeviceBlockBeforeRegistering) {
  // The firmware state is set before the enumeration this test runs, so the probes read these
  // values; the dynamic_cast throws if the desk has a different firmware at this path.
  auto& arm = dynamic_cast<sim::GamingArmMemoryFirmware&>(Device(kGamingArm).firmware());
  arm.state().firmwareBuild = 9;
  arm.state().version[0] = 1;
  arm.state().version[1] = 2;
  arm.state().version[2] = 3;
  arm.state().memory[5] = 0x21;  // stage 1 of the newer generation: X at 5, Y at 6
  arm.state().memory[6] = 0x22;
  auto& g4 = dynamic_cast<sim::GamingG4MemoryFirmware&>(Device(kGamingG4).firmware());
  g4.state().memory[6] = 0x41;  // stage 1 of the G4 family: X at 6, Y at 7
  g4.state().memory[7] = 0x42;
  g4.state().currentProfile = 3;
  device::RunFullEnumeration();

  const KT_ITEM_DEF receiver = DeviceAt(kGamingArm);
  EXPECT_EQ(receiver.firmwareBuild, 9u);  // a gaming receiver is asked for its firmware version
  // Version bytes 1, 2 and 3 pack into 0x010203, the first byte highest.
  EXPECT_EQ(receiver.firmwareVersion, 0x010203u);
  // ARM memory 5 and G4 memory 6 hold the same stage value, and both must land in the same record
  // field.
  EXPECT_EQ(gaming::GamingField(receiver, gaming::kStageXOffset + 4), 0x21u);
  EXPECT_EQ(gaming::GamingField(receiver, gaming::kStageYOffset + 4), 0x22u);

  const KT_ITEM_DEF mouse = DeviceAt(kGamingG4);
  EXPECT_EQ(gaming::GamingField(mouse, gaming::kStageXOffset + 4), 0x41u);
  EXPECT_EQ(gaming::GamingField(mouse, gaming::kStageYOffset + 4), 0x42u);
  EXPECT_EQ(gaming::GamingField(mouse, gaming::kCurrentProfileOffset), 3u);
}

}  // namespace
}  // namespace kt::test
