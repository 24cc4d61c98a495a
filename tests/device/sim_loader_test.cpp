// Device descriptions: what a good file builds, and what a bad one says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "device/sim/sim_backend.h"
#include "support/test_seams.h"

namespace kt::sim {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Loads the example description through test::SourceFile. LoadSimDevices returns null and fills
// error when the file cannot be used, so the ASSERT below prints that text on failure.
TEST(SimLoader, ExampleFileBuildsItsInterfaces) {
  std::string error;
  auto backend = LoadSimDevices(test::SourceFile("tests/device/data/sim_devices.json"), &error);
  ASSERT_TRUE(backend) << error;
  const auto interfaces = backend->ListInterfaces();
  // The three interfaces come back in a fixed order: the mouse's two collections first, then the
  // receiver. The expected table below is indexed by that order.
  ASSERT_THAT(interfaces, SizeIs(3));
  // Two collections of one mouse share the device's container and fields, with their own caps.
  EXPECT_EQ(interfaces[0].containerId, interfaces[1].containerId);
  // The third interface belongs to a separate device, so its container differs from the mouse's.
  EXPECT_NE(interfaces[0].containerId, interfaces[2].containerId);

  // One row per interface: the caps fields first, then the attribute fields.
  struct Expected {
    uint16_t usage_page, usage, input, output, feature, vid, pid, version;
  };
  // Rows follow the interfaces' order. The first two rows share vid 0x1A2C, pid 0x0042 and version
  // 261, because the fields are the device's. They differ only in usage page (1 against 12), usage
  // and input length (5 against 3), which are per-collection caps.
  const Expected expected[] = {
      {1, 2, 5, 0, 0, 0x1A2C, 0x0042, 261},
      {12, 1, 3, 0, 0, 0x1A2C, 0x0042, 261},
      {0xFF00, 1, 9, 9, 9, 0x0B05, 0x1234, 0},
  };
  // Routes OpenHidDevice to this simulated backend for the rest of the scope, so it must be in
  // place before any open.
  ScopedHidBackend installed(*backend);
  for (std::size_t i = 0; i < 3; ++i) {
    // Tags any failure inside the loop with the interface index.
    SCOPED_TRACE(i);
    // Query mode is enough to read caps and attributes; the receiver is reopened read/write later.
    auto open = OpenHidDevice(interfaces[i].path, HidOpenMode::kQuery);
    ASSERT_EQ(open.status, HidOpenStatus::kOk);
    HidCaps caps;
    HidAttributes attributes;
    ASSERT_TRUE(open.device->GetCaps(caps));
    ASSERT_TRUE(open.device->GetAttributes(attributes));
    const Expected& e = expected[i];
    EXPECT_EQ(caps.usagePage, e.usage_page);
    EXPECT_EQ(caps.usage, e.usage);
    EXPECT_EQ(caps.inputReportLength, e.input);
    EXPECT_EQ(caps.outputReportLength, e.output);
    EXPECT_EQ(caps.featureReportLength, e.feature);
    EXPECT_EQ(attributes.vendorId, e.vid);
    EXPECT_EQ(attributes.productId, e.pid);
    EXPECT_EQ(attributes.versionNumber, e.version);
  }

  // The reply-table receiver answers its identification after its busy polls.
  auto receiver = OpenHidDevice(interfaces[2].path, HidOpenMode::kReadWrite);
  // Read/write access is needed for the feature, read and write calls that follow.
  ASSERT_EQ(receiver.status, HidOpenStatus::kOk);
  HidDevice& d = *receiver.device;
  // A nine-byte, all-zero identify request. Byte 0 is the report id slot.
  const uint8_t identify[9] = {};
  ASSERT_TRUE(d.SetFeature(identify));
  uint8_t reply[9] = {};
  int polls = 0;
  // Polls until bit 0x80 of byte 1 clears, so a device that never settles stops at 10 polls
  // instead of hanging the test.
  do {
    // Byte 0 is reset before each read so that the previous reply's first byte is not sent back as
    // the report id.
    reply[0] = 0;
    ASSERT_TRUE(d.GetFeature(reply));
    ++polls;
  } while ((reply[1] & 0x80) != 0 && polls < 10);
  // The description makes the first two polls busy, so the answer arrives on the third.
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(reply[1], 0x51);
  EXPECT_EQ(reply[2], 0x5A);
  // Its power-on report is waiting, and an output request answers through a read.
  uint8_t in[9] = {};
  // The power-on input report is already queued, so this read succeeds without any request first.
  ASSERT_EQ(d.Read(in, 20).status, HidIoStatus::kOk);
  EXPECT_EQ(in[1], 8);
  // Report id 1 with command 0. The reply table answers it on the input side, so the next Read
  // returns it.
  const uint8_t query[2] = {1, 0};
  ASSERT_EQ(d.Write(query, 8).status, HidIoStatus::kOk);
  ASSERT_EQ(d.Read(in, 20).status, HidIoStatus::kOk);
  EXPECT_EQ(in[1], 0x31);
  uint8_t blob[8];
  // Reads indexed string 199 as raw bytes into an eight-byte buffer.
  ASSERT_TRUE(d.GetString(HidString::kIndexed, blob, 199));
  EXPECT_EQ(blob[2], 'Q');
  KT_WCHAR serial[16];
  // The span passes the buffer's 16-character capacity. WString(serial) then stops at the
  // terminator.
  ASSERT_TRUE(d.GetString(HidString::kSerialNumber, std::span<KT_WCHAR>(serial)));
  EXPECT_EQ(WString(serial), KT_TEXT("SN-0001"));
  // The backend logged no errors across all these exchanges, so every request matched something
  // the description allows.
  EXPECT_THAT(backend->Errors(), IsEmpty());

  const uint8_t address[6] = {0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1};
  // The friendly name is looked up by this six-byte address, which is taken from the description
  // file.
  EXPECT_EQ(backend->BluetoothFriendlyName(address), WString(KT_TEXT("Travel Mouse")));
}

// Every malformed text must make ParseSimDevices return null and write an error that names the
// fault and the device or collection where it sits.
TEST(SimLoader, BadDescriptionsSayWhatAndWhere) {
  // A device prefix with path, usage page, usage, vendor id and product id, left open so that each
  // case appends the rest of the object. Appending "usage": 2 repeats a key and still leaves
  // firmware out.
  const char* device_head = R"({"devices": [{"path": "p", "usage_page": 1, "usage": 2, "vendor_id": 1, "product_id": 2, )";
  struct Case {
    std::string json;
    // Substrings that must all appear in the error, in any order.
    std::vector<std::string> says;
  };
  // Covers broken JSON, a wrong top-level shape, an unknown or absent model, a missing path, a
  // non-hex request, a bad "via", an out-of-range length, and a fault inside collection 1. For the
  // unknown model, the error must also list a valid model name.
  const Case cases[] = {
      {"{\"devices\": [", {"not valid JSON"}},
      {"[]", {"\"devices\" array"}},
      {std::string(device_head) + R"("firmware": {"model": "warp_drive"}}]})",
       {"device 0", "unknown firmware model \"warp_drive\"", "plain_mouse"}},
      {std::string(device_head) + R"("firmware": {}}]})", {"device 0", "\"model\""}},
      {std::string(device_head) + "\"usage\": 2}]}", {"device 0", "missing \"firmware\""}},
      {R"({"devices": [{"usage_page": 1, "usage": 2, "vendor_id": 1, "product_id": 2, "firmware": {"model": "plain_mouse"}}]})",
       {"device 0", "missing \"path\""}},
      {std::string(device_head) + R"("firmware": {"model": "reply_table", "replies": [{"request": "0g"}]}}]})",
       {"device 0", "request", "not hexadecimal"}},
      {std::string(device_head) + R"("firmware": {"model": "reply_table", "replies": [{"request": "01", "via": "air"}]}}]})",
       {"\"via\""}},
      {std::string(device_head) + R"("feature_length": "0x1FFFF", "firmware": {"model": "plain_mouse"}}]})",
       {"feature_length"}},
      {R"({"devices": [{"container": "c", "vendor_id": 1, "product_id": 2, "usage_page": 1, "usage": 2, "firmware": {"model": "plain_mouse"},
          "collections": [{"path": "a"}, {"usage": 3}]}]})",
       {"device 0 collection 1", "missing \"path\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error;
    EXPECT_EQ(ParseSimDevices(c.json, &error), nullptr);
    // Each substring is checked on its own, so the wording around the parts is free.
    for (const std::string& part : c.says) EXPECT_THAT(error, HasSubstr(part));
  }
}

TEST(SimLoader, MissingFileIsNamed) {
  // A fresh temporary directory, so absent.json is sure not to exist.
  test::TempDir dir;
  std::string error;
  EXPECT_EQ(LoadSimDevices(dir.path() / "absent.json", &error), nullptr);
  // The error must carry the file name so that the caller can see which path failed.
  EXPECT_THAT(error, HasSubstr("absent.json"));
}

}  // namespace
}  // namespace kt::sim
