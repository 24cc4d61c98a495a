// Queries: by index, by unique id, by path (instance segment and container rules).
#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace kt::test {
namespace {

using device::RegisterDevice;

// Two collections of one device differ only in the last two characters of the instance id.
const char* const kCol1 =
    "\\\\?\\hid#vid_1234&pid_5678&mi_01&col01#7&2a3b4c5d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Registers one type-2 record of model 12 at kCol1 in SetUp and checks the exported lookups
// against it. A path lookup finds that record from its own path, from a sibling collection whose
// instance segment differs only in its last two characters, and from the same path in capitals.
// Other instances, truncated paths and paths without a second "#" give a zero record. A
// container-id map lets an interface of another instance reach the device, and the internal path
// lookup falls back to a uid only for well-formed paths. Index or uid queries out of range give
// zero records.
class Lookup : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    uid_ = RegisterDevice(MakeRecord(2, kCol1, 12));
    // Every later check compares against uid_, so the test insists that the first registration
    // after RegistryTest::SetUp gets 10.
    ASSERT_EQ(uid_, 10u);
  }
  unsigned int uid_ = 0;
};

struct PathCase {
  const char* label;
  const char* path;
  // Whether the lookup should return the registered record (uid_, type 2) or a zero record with
  // uid and type 0.
  bool found;
};
class ByPath : public Lookup, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ByPath, FindsTheDeviceOfASiblingCollection) {
  const PathCase& c = GetParam();
  const KT_ITEM_DEF r = KT_GetDeviceInfoByPath(Widen(c.path).c_str());
  EXPECT_EQ(r.uniqueId, c.found ? uid_ : 0u) << c.label;
  EXPECT_EQ(r.type, c.found ? 2 : 0) << c.label;
}

// The sibling case matches because its instance segment ends in 0001 against 0000, which differ
// only in the last two characters. The 0100 case already differs in the third-last character and
// misses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByPath,
    ::testing::Values(
        PathCase{"itself", kCol1, true},
        PathCase{"sibling collection",
                 "\\\\?\\hid#vid_1234&pid_5678&mi_01&col02#7&2a3b4c5d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 true},
        PathCase{"raw-input name in capitals",
                 "\\\\?\\HID#VID_1234&PID_5678&MI_01&COL02#7&2A3B4C5D&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 true},
        PathCase{"other instance",
                 "\\\\?\\hid#vid_1234&pid_5678&mi_01&col02#7&99999999&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 false},
        PathCase{"instance differs before its last two characters",
                 "\\\\?\\hid#vid_1234&pid_5678&mi_01&col02#7&2a3b4c5d&0&0100#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 false},
        PathCase{"nineteen characters", "\\\\?\\hid#7&2a3b4c5d&", false},
        PathCase{"no second #", "\\\\?\\hid#vid_1234&pid_5678&mi_01&col02#7&2a3b4c5d&0&0001", false},
        PathCase{"empty", "", false}),
    [](const auto& p) { return "Case" + std::to_string(p.index); });

// A null path is answered with a zero record.
TEST_F(Lookup, NullPathGivesZeroRecord) { EXPECT_EQ(KT_GetDeviceInfoByPath(nullptr).type, 0); }

TEST_F(Lookup, SameContainerFindsTheDeviceAcrossInterfaces) {
  const char* other =
      "\\\\?\\hid#vid_1234&pid_5678&mi_00#8&11111111&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  // An interface of another instance is not found until both paths are entered under one container
  // id.
  EXPECT_EQ(KT_GetDeviceInfoByPath(Widen(other).c_str()).uniqueId, 0u);
  device::EnterContainerId(Widen(kCol1), KT_TEXT("{aaaa0000-0000-0000-0000-000000000001}"));
  // The map also holds the part before "{", so a path with another class suffix still maps.
  device::EnterContainerId(Widen(other), KT_TEXT("{aaaa0000-0000-0000-0000-000000000001}"));
  EXPECT_EQ(KT_GetDeviceInfoByPath(Widen(other).c_str()).uniqueId, uid_);
  const std::string other_suffix =
      "\\\\?\\hid#vid_1234&pid_5678&mi_00#8&11111111&0&0000#{00000000-0000-0000-0000-000000000000}";
  EXPECT_EQ(KT_GetDeviceInfoByPath(Widen(other_suffix).c_str()).uniqueId, uid_);
}

TEST_F(Lookup, UidIsTheLastResortOnlyForWellFormedPaths) {
  // The internal lookup is called with the device-list lock held for as long as the returned
  // pointer is read.
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  const WString unknown = Widen(
      "\\\\?\\hid#vid_9999&pid_9999&mi_00#9&99999999&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  const KT_ITEM_DEF* r = device::FindDeviceByPath(unknown, uid_);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->uniqueId, uid_);
  // Without a fallback uid the unknown path finds nothing, and a malformed path finds nothing even
  // with one.
  EXPECT_EQ(device::FindDeviceByPath(unknown, 0), nullptr);
  EXPECT_EQ(device::FindDeviceByPath(Widen("short"), uid_), nullptr);
}

TEST_F(Lookup, IndexAndUidOutOfRangeGiveZeroRecords) {
  EXPECT_EQ(KT_GetDeviceCount(), 1);
  EXPECT_EQ(KT_GetDeviceInfoByIndex(0).uniqueId, uid_);
  EXPECT_EQ(KT_GetDeviceInfoByIndex(1).type, 0);  // index == count
  EXPECT_EQ(KT_GetDeviceInfoByIndex(0xFFFFFFFFu).type, 0);
  EXPECT_EQ(KT_GetDeviceLogicInfoByIndex(1).type, 0);
  // uid 11 is uid_ plus one, but no transmitter logic record exists for it, and 20 was never given
  // out.
  for (unsigned int uid : {0u, 11u, 20u, 0xFFFFFFFFu}) {
    EXPECT_EQ(KT_GetDeviceInfoByUinqueID(uid).type, 0) << uid;
    EXPECT_EQ(KT_GetDeviceLogicInfoByUinqueID(uid).type, 0) << uid;
  }
  EXPECT_EQ(KT_GetDeviceInfoByUinqueID(uid_).modelId, 12);
}

TEST_F(Lookup, TransmitterUidIsFoundInTheLogicList) {
  KT_ITEM_DEF rx = MakeRecord(14, "\\\\?\\hid#vid_2222&pid_0002&mi_00#7&bbbb&0&0000#{x}", 40);
  rx.txTable[2].paired = 1;
  rx.txTable[2].modelId = 42;
  const unsigned int u = RegisterDevice(rx);
  // A transmitter's uid is the receiver's uid plus its slot, here u + 2. It resolves through the
  // logic list to txIndex 2 with the transmitter's model 42.
  const KT_ITEM_DEF tx = KT_GetDeviceInfoByUinqueID(u + 2);
  EXPECT_EQ(tx.txIndex, 2);
  EXPECT_EQ(tx.modelId, 42);
  // By unique id the device list comes first: the receiver's own uid gives the device record.
  const KT_ITEM_DEF dev = KT_GetDeviceInfoByUinqueID(u);
  EXPECT_EQ(dev.modelId, 40);
  EXPECT_EQ(KT_GetDeviceLogicInfoByUinqueID(u + 2).modelId, 42);
}

}  // namespace
}  // namespace kt::test
