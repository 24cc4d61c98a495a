// The full enumeration, the filters, several collections of one device, arrival and removal.
#include <algorithm>
#include <set>

#include "core/library_state.h"
#include "device/discovery.h"
#include "device/probes/probe_chain.h"
#include "device/sim/sim_firmware.h"
#include "discovery_fixture.h"

namespace kt::test {
namespace {

using device::probes::ProbeOutcome;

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

std::multiset<int> Types() {
  std::multiset<int> types;
  for (int i = 0; i < KT_GetDeviceCount(); ++i) types.insert(KT_GetDeviceInfoByIndex(static_cast<unsigned>(i)).type);
  return types;
}

class EnumerationTest : public DiscoveryTest {};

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
  static int seen = -1;
  seen = -1;
  EventLog::Get().onEvent = [](const KT_CALLBACK_EVENT& ev) {
    if (ev.kind == 4) seen = *static_cast<int*>(ev.data);
  };
  device::RunFullEnumeration();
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
  const char* what;
  std::vector<KT_FILTER_DEF> filters;
  std::multiset<int> types;
};

class FilterTest : public DiscoveryTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, DecidesWhichProbesRunAndWhatIsAccepted) {
  const FilterCase& c = GetParam();
  DeskDevices();
  lib::SetFilters(c.filters.data(), static_cast<int>(c.filters.size()));
  device::RunFullEnumeration();
  EXPECT_EQ(Types(), c.types);
}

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

std::string FilterName(const ::testing::TestParamInfo<FilterCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Desk, FilterTest, ::testing::ValuesIn(kFilters), FilterName);

// --- One device, several collections ------------------------------------------------------------

const std::string kMouse0 = "\\\\?\\hid#vid_3c1f&pid_1001&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kMouse1 =
    "\\\\?\\hid#vid_3c1f&pid_1001&mi_01&col01#7&1a2b3c4d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class CollectionsTest : public DiscoveryTest {};

TEST_F(CollectionsTest, MouseWithSeveralCollectionsRegistersOnce) {
  DeskDevices();
  device::RunFullEnumeration();
  int mice = 0;
  for (int i = 0; i < KT_GetDeviceCount(); ++i) {
    const KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(static_cast<unsigned>(i));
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
  for (bool mouseFirst : {true, false}) {
    SCOPED_TRACE(mouseFirst);
    device::ResetRegistryForTesting();
    EventLog::Get().Clear();
    Devices(json);
    EnterContainerIds();
    if (mouseFirst) {
      device::ProbeChain(Utf8ToUtf16(mouse));
      EXPECT_EQ(OnlyDevice().type, 254);
      device::ProbeChain(Utf8ToUtf16(vendor));
    } else {
      device::ProbeChain(Utf8ToUtf16(vendor));
      const auto outcomes = device::probes::RunProbeChain(Utf8ToUtf16(mouse));
      EXPECT_EQ(outcomes.back(), ProbeOutcome::kClaimed);  // found, nothing registered
    }
    EXPECT_EQ(OnlyDevice().type, 1);
    const auto kinds = EventLog::Get().Kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 2), mouseFirst ? 1 : 0);
  }
}

// --- Arrival and removal -------------------------------------------------------------------------

class ArrivalTest : public DiscoveryTest {};

TEST_F(ArrivalTest, ArrivalProbesThePathAndRemovalTakesItOut) {
  DeskDevices();
  const std::string receiver =
      "\\\\?\\HID#VID_3C1F&PID_2403&MI_00#8&3C4D5E6F&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  device::OnDeviceArrival(Utf8ToUtf16(receiver));
  ASSERT_TRUE(device::WaitForArrivalThreads(5000));
  const KT_ITEM_DEF r = OnlyDevice();
  EXPECT_EQ(r.type, 14);
  // The notice's name was lower-cased, and its container id entered.
  std::string lower = receiver;
  for (char& c : lower) c = AsciiLower(c);
  EXPECT_EQ(KT_UTF8(r.path), lower);
  EXPECT_TRUE(device::LookupContainerId(Utf8ToUtf16(lower)).has_value());
  EXPECT_EQ(KT_GetDeviceLogicCount(), 3);

  EventLog::Get().Clear();
  device::OnDeviceRemoval(Utf8ToUtf16(receiver));
  EXPECT_EQ(KT_GetDeviceCount(), 0);
  EXPECT_EQ(KT_GetDeviceLogicCount(), 0);
  EXPECT_EQ(EventLog::Get().Kinds(), (std::vector<int>{2, 3, 3, 3}));
}

TEST_F(ArrivalTest, ArrivalAddsToTheListWithoutClearingIt) {
  DeskDevices();
  device::RunFullEnumeration();
  const std::string extra = "\\\\?\\hid#vid_1234&pid_0001#9&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  backend_->Add(sim::SimDeviceSpec{Utf8ToUtf16(extra), Utf8ToUtf16("{c9}"), HidCaps{2, 1, 5, 0, 0},
                                   HidAttributes{0x1234, 1, 0}, std::nullopt, std::nullopt, std::nullopt, {}},
                std::make_unique<sim::PlainMouseFirmware>());
  device::OnDeviceArrival(Utf8ToUtf16(extra));
  ASSERT_TRUE(device::WaitForArrivalThreads(5000));
  EXPECT_EQ(KT_GetDeviceCount(), 11);
  EXPECT_EQ(DeviceAt(extra).vendorId, 0x1234u);
}

TEST_F(ArrivalTest, ResumeRunsAFullEnumeration) {
  DeskDevices();
  device::OnResumeFromSleep();  // with a callback: on its own thread
  ASSERT_TRUE(EventLog::Get().WaitFor(4, 1));
  ASSERT_TRUE(device::WaitForArrivalThreads(5000));
  EXPECT_EQ(KT_GetDeviceCount(), 10);
}

}  // namespace
}  // namespace kt::test
