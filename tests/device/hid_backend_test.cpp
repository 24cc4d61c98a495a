// The seam's own work: padding reports to the declared lengths, the open retry, Bluetooth ids.
#include "device/hid_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/sim/sim_backend.h"
#include "device/sim/sim_firmware.h"

namespace kt {
namespace {

using sim::ReplyRule;
using sim::ReplyTableConfig;
using sim::ReplyTableFirmware;
using sim::SimBackend;
using sim::SimDevice;
using sim::SimDeviceSpec;
using sim::SimRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const WString kPath = KT_TEXT("\\\\?\\hid#vid_1234&pid_5678#1&2&3#{guid}");

// A device whose declared lengths are longer than the reports the caller uses, as on a device with
// several report ids of different sizes.
class PaddingTest : public ::testing::Test {
 protected:
  PaddingTest() {
    SimDeviceSpec spec;
    spec.path = kPath;
    // The last two values, 12 and 33, are the output and feature lengths that the received reports
    // below are padded to.
    spec.caps = {1, 0xFF00, 16, 12, 33};
    ReplyTableConfig config;
    // A feature request starting with 5, 0xAA gets a four-byte reply; an output report starting
    // with 1, 0x22 is matched with no reply.
    ReplyRule feature;
    feature.request = {5, 0xAA};
    feature.reply = std::vector<uint8_t>{5, 0x51, 0x42, 7};
    config.rules.push_back(feature);
    ReplyRule output;
    output.via = ReplyRule::Via::kOutput;
    output.request = {1, 0x22};
    config.rules.push_back(output);
    // The backend owns the added device; device_ is a borrowed pointer into it.
    device_ = &backend_.Add(spec, std::make_unique<ReplyTableFirmware>(config));
  }
  SimBackend backend_;
  // Declared after backend_, the installer is built after it and destroyed before it.
  sim::ScopedHidBackend installed_{backend_};
  SimDevice* device_;
};

TEST_F(PaddingTest, ShortReportsReachTheDeviceAtTheDeclaredLengthAndComeBackAtTheCallersLength) {
  HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kReadWrite);
  ASSERT_EQ(open.status, HidOpenStatus::kOk);
  HidDevice& d = *open.device;

  const uint8_t command[3] = {5, 0xAA, 0x01};
  ASSERT_TRUE(d.SetFeature(command));
  // The reply rule sends four bytes, but the caller's three-byte buffer keeps only 5, 0x51, 0x42.
  uint8_t reply[3] = {5, 0, 0};
  ASSERT_TRUE(d.GetFeature(reply));
  EXPECT_THAT(reply, ElementsAre(5, 0x51, 0x42));

  const uint8_t out[2] = {1, 0x22};
  ASSERT_TRUE(d.SetOutputReport(out));
  const HidIoResult written = d.Write(out, 8);
  EXPECT_EQ(written.status, HidIoStatus::kOk);
  EXPECT_EQ(written.bytes, 2u);  // what the caller asked to write, not the padded length

  // Each expected record is the caller's bytes zero-padded to the declared length: 33 for both
  // feature calls, with only report id 5 in the read request, and 12 for both output paths.
  std::vector<uint8_t> sent_feature(33, 0);
  sent_feature[0] = 5;
  sent_feature[1] = 0xAA;
  sent_feature[2] = 0x01;
  std::vector<uint8_t> read_request(33, 0);
  read_request[0] = 5;
  std::vector<uint8_t> sent_output(12, 0);
  sent_output[0] = 1;
  sent_output[1] = 0x22;
  const auto received = device_->Received();
  // Exactly four requests arrive, in call order, one for each call above.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].request, SimRequest::kSetFeature);
  EXPECT_EQ(received[0].bytes, sent_feature);
  EXPECT_EQ(received[1].request, SimRequest::kGetFeature);
  EXPECT_EQ(received[1].bytes, read_request);
  EXPECT_EQ(received[2].request, SimRequest::kSetOutputReport);
  EXPECT_EQ(received[2].bytes, sent_output);
  EXPECT_EQ(received[3].request, SimRequest::kWrite);
  EXPECT_EQ(received[3].bytes, sent_output);
  EXPECT_THAT(backend_.Errors(), IsEmpty());
}

TEST_F(PaddingTest, AReadIntoAShortBufferKeepsWhatFits) {
  HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kReadWrite);
  ASSERT_EQ(open.status, HidOpenStatus::kOk);
  std::vector<uint8_t> report(16);
  for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i + 1);
  // The device queues a 16-byte input report numbered 1 to 16.
  device_->EmitInput(report);
  uint8_t buffer[4] = {};
  // Only the four bytes that fit the buffer come back, and the count says 4.
  const HidIoResult r = open.device->Read(buffer, 20);
  EXPECT_EQ(r.status, HidIoStatus::kOk);
  EXPECT_EQ(r.bytes, 4u);
  EXPECT_THAT(buffer, ElementsAre(1, 2, 3, 4));
}

TEST_F(PaddingTest, EmptyReportsAreRefusedBeforeReachingTheDevice) {
  HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kReadWrite);
  ASSERT_EQ(open.status, HidOpenStatus::kOk);
  // Empty spans fail at the seam, so the device log stays empty.
  EXPECT_FALSE(open.device->SetFeature({}));
  EXPECT_FALSE(open.device->GetFeature({}));
  EXPECT_EQ(open.device->Write({}, 8).status, HidIoStatus::kFailed);
  EXPECT_THAT(device_->Received(), IsEmpty());
}

// Held elsewhere for `held` attempts: a read-write open through the seam tries three times in all.
TEST_F(PaddingTest, ReadWriteOpenRetriesASharingViolationThreeTimesInAll) {
  struct Case {
    int held;
    HidOpenStatus expected;
    int still_held_after;
  };
  // Held 2 means attempts one and two fail and the third opens; held 5 uses up three attempts,
  // leaving 2 that the direct opens below must absorb.
  for (const Case& c : {Case{2, HidOpenStatus::kOk, 0}, Case{5, HidOpenStatus::kSharingViolation, 2}}) {
    SCOPED_TRACE(c.held);
    device_->HoldElsewhere(c.held);
    HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kReadWrite);
    EXPECT_EQ(open.status, c.expected);
    EXPECT_EQ(open.device != nullptr, c.expected == HidOpenStatus::kOk);
    // Closing the device first keeps it from blocking the direct opens that follow.
    open.device.reset();
    for (int i = 0; i < c.still_held_after; ++i)
      EXPECT_EQ(backend_.Open(kPath, HidOpenMode::kReadWrite).status, HidOpenStatus::kSharingViolation);
    EXPECT_EQ(backend_.Open(kPath, HidOpenMode::kReadWrite).status, HidOpenStatus::kOk);
  }
}

TEST(OpenHidDevice, OtherFailuresAreNotRetried) {
  SimBackend backend;
  sim::ScopedHidBackend installed(backend);
  EXPECT_EQ(OpenHidDevice(KT_TEXT("\\\\?\\hid#nothing"), HidOpenMode::kReadWrite).status, HidOpenStatus::kNotFound);
}

TEST(BluetoothAddress, FormsAreLowerCaseHexInBothOrders) {
  const uint8_t address[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x0F};
  const BluetoothAddressForms forms = FormatBluetoothAddress(address);
  // Each byte becomes two lower-case hex digits, so 0x0F is 0f, and the reversed form runs from
  // the last byte to the first.
  EXPECT_EQ(forms.forward, "a1b2c3d4e50f");
  EXPECT_EQ(forms.reversed, "0fe5d4c3b2a1");
}

TEST(BluetoothAddress, AnIdNamesTheAddressInEitherOrderAfterItsFirstCharacter) {
  const uint8_t address[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  const BluetoothAddressForms forms = FormatBluetoothAddress(address);
  struct Case {
    const KT_WCHAR* id;
    bool names;
  };
  // Matches ignore letter case and accept both byte orders, but the address must start after the
  // first character, so a bare address and an empty id do not name it.
  const Case cases[] = {
      {KT_TEXT("BTHENUM\\Dev_A1B2C3D4E5F6"), true},
      {KT_TEXT("BTHLE\\Dev_f6e5d4c3b2a1"), true},
      {KT_TEXT("BTHENUM\\Dev_A1B2C3D4E5F7"), false},
      {KT_TEXT("a1b2c3d4e5f6"), false},  // only at the very start
      {KT_TEXT("xa1b2c3d4e5f6"), true},
      {KT_TEXT(""), false},
  };
  for (const Case& c : cases) {
    // The id is converted to UTF-8 only to label a failing case.
    SCOPED_TRACE(Utf16ToUtf8(c.id));
    EXPECT_EQ(DeviceIdNamesAddress(c.id, forms), c.names);
  }
}

}  // namespace
}  // namespace kt
