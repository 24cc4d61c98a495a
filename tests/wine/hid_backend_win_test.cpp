// The SetupAPI/hid.dll backend against Wine's own virtual HID mouse and keyboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "device/hid_backend.h"

namespace kt {
namespace {

// Lowercases a copy of the path, so `part` must itself be written in lowercase for the match to
// succeed.
bool PathNames(const WString& path, const wchar_t* part) {
  WString lower;
  for (wchar_t c : path) lower.push_back(AsciiLower(c));
  return lower.find(part) != WString::npos;
}

// Each entry pairs a path fragment with the product ID, usage page and usage its interface must
// report, and the same checks run against both.
TEST(WinHidBackend, ListsWinesMouseAndKeyboardWithTheirCapsAndAttributes) {
  const auto interfaces = CurrentHidBackend().ListInterfaces();
  ASSERT_FALSE(interfaces.empty());
  struct Expected {
    const wchar_t* path_part;
    uint16_t product_id, usage_page, usage;
  };
  const Expected expected[] = {
      {L"vid_845e&pid_0001", 0x0001, 1, 2},
      {L"vid_845e&pid_0002", 0x0002, 1, 6},
  };
  for (const Expected& e : expected) {
    // Labels any failure below with the fragment of the entry being checked, since both entries
    // share one set of assertions.
    SCOPED_TRACE(Utf16ToUtf8(e.path_part));
    const auto it = std::find_if(interfaces.begin(), interfaces.end(),
                                 [&](const HidInterface& i) { return PathNames(i.path, e.path_part); });
    ASSERT_NE(it, interfaces.end());
    // A prefix test: `rfind` from position 0 returns 0 only when the path starts with the device
    // namespace prefix.
    EXPECT_EQ(it->path.rfind(L"\\\\?\\", 0), 0u);
    // Writes the container ID into the test's XML output without asserting on it.
    RecordProperty(Utf16ToUtf8(e.path_part) + " container", Utf16ToUtf8(it->containerId));

    // A query-mode open is enough to read caps and attributes; the read test below needs
    // read-write.
    HidOpenResult open = OpenHidDevice(it->path, HidOpenMode::kQuery);
    ASSERT_EQ(open.status, HidOpenStatus::kOk);
    HidCaps caps;
    ASSERT_TRUE(open.device->GetCaps(caps));
    EXPECT_EQ(caps.usagePage, e.usage_page);
    EXPECT_EQ(caps.usage, e.usage);
    // The input report length counts the report ID byte, so more than 1 means the report carries
    // at least one byte of data.
    EXPECT_GT(caps.inputReportLength, 1);
    HidAttributes attributes;
    ASSERT_TRUE(open.device->GetAttributes(attributes));
    EXPECT_EQ(attributes.vendorId, 0x845E);
    EXPECT_EQ(attributes.productId, e.product_id);
  }
}

// Nobody moves Wine's mouse here, so a read finds nothing: it must come back after its wait, with the
// request cancelled, and the handle must stay usable for the next one.
TEST(WinHidBackend, ATimedReadWithNothingToReadTimesOut) {
  const auto interfaces = CurrentHidBackend().ListInterfaces();
  const auto mouse = std::find_if(interfaces.begin(), interfaces.end(),
                                  [](const HidInterface& i) { return PathNames(i.path, L"vid_845e&pid_0001"); });
  ASSERT_NE(mouse, interfaces.end());
  // Read-write mode, unlike the query mode above, is needed to issue a read.
  HidOpenResult open = OpenHidDevice(mouse->path, HidOpenMode::kReadWrite);
  ASSERT_EQ(open.status, HidOpenStatus::kOk);
  uint8_t buffer[64] = {};
  // The second round proves that the first, timed-out read left the handle able to serve another.
  for (int round = 0; round < 2; ++round) {
    const HidIoResult r = open.device->Read(buffer, 20);
    EXPECT_EQ(r.status, HidIoStatus::kTimedOut);
    EXPECT_EQ(r.bytes, 0u);
  }
}

// No device with vendor and product 0000 exists, so opening this well-formed path must fail as not
// found rather than as another error.
TEST(WinHidBackend, AnAbsentPathIsNotFound) {
  const HidOpenResult open =
      OpenHidDevice(L"\\\\?\\hid#vid_0000&pid_0000#0&0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                    HidOpenMode::kQuery);
  EXPECT_EQ(open.status, HidOpenStatus::kNotFound);
  EXPECT_EQ(open.device, nullptr);
}

TEST(WinHidBackend, NoBluetoothDeviceNamesAnUnknownAddress) {
  // An arbitrary address that no paired device has; the name lookup must answer empty rather than
  // fail or invent a name.
  const uint8_t address[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  EXPECT_EQ(CurrentHidBackend().BluetoothFriendlyName(address), std::nullopt);
}

}  // namespace
}  // namespace kt
