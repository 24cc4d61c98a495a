// Simulated devices: round trips through the seam, faults, and the record tests rely on.
#include "device/sim/sim_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "device/sim/sim_firmware.h"

namespace kt::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A single path for every simulated device; the sharing test reopens it in a different case.
const WString kPath = KT_TEXT("\\\\?\\hid#vid_0b05&pid_1234#1&2&3#{guid}");

// Builds a rule from request and reply bytes; all other rule settings keep their defaults.
ReplyRule Feature(std::vector<uint8_t> request, std::vector<uint8_t> reply) {
  ReplyRule rule;
  rule.request = std::move(request);
  rule.reply = std::move(reply);
  return rule;
}

// One vendor interface with 9-byte reports answering from a reply table.
class SimDeviceTest : public ::testing::Test {
 protected:
  // Adds one device at `kPath` and returns it so tests can inspect what it received. The caps
  // begin with usage 1 on usage page 0xFF00, matching the usage and usagePage order checked in the
  // mouse test. Indexed string 199 is the one the strings test reads.
  SimDevice& AddDevice(ReplyTableConfig config) {
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.containerId = KT_TEXT("{c0ffee00-0000-0000-0000-000000000001}");
    spec.caps = {1, 0xFF00, 9, 9, 9};
    spec.attributes = {0x0B05, 0x1234, 0x0105};
    spec.product = KT_TEXT("Receiver");
    spec.indexedStrings[199] = {0x00, 0x00, 'Q', 'G', 0x0C};
    return backend_.Add(spec, std::make_unique<ReplyTableFirmware>(std::move(config)));
  }
  std::unique_ptr<HidDevice> Open(HidOpenMode mode = HidOpenMode::kQuery) {
    HidOpenResult r = OpenHidDevice(kPath, mode);
    // A failed open is reported but still returns the null device, which callers then
    // `ASSERT_TRUE`.
    EXPECT_EQ(r.status, HidOpenStatus::kOk);
    return std::move(r.device);
  }
  static std::vector<uint8_t> Report(std::initializer_list<uint8_t> head) {
    // Zero-pads `head` to 9 bytes; `Report({7})` is 7 followed by eight zeros.
    std::vector<uint8_t> r(9, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
  }

  SimBackend backend_;
  // Declared after `backend_`, so it is built after it and destroyed before it; while it lives,
  // `OpenHidDevice` reaches `backend_`.
  ScopedHidBackend installed_{backend_};
};

TEST_F(SimDeviceTest, FeatureRequestIsAnsweredAfterTheBusyPollsAndRecorded) {
  ReplyTableConfig config;
  ReplyRule rule = Feature({0, 0, 0, 0, 1}, {0, 0x49, 0x52, 3, 0x11});
  // With two busy polls, the first two `GetFeature` replies have the busy bit set and the third
  // carries the reply, so three polls give 0x80, 0x80, 0.
  rule.busyPolls = 2;
  config.rules.push_back(rule);
  SimDevice& device = AddDevice(config);
  auto d = Open();
  ASSERT_TRUE(d);

  auto command = Report({0, 0, 0, 0, 1});
  ASSERT_TRUE(d->SetFeature(command));
  std::vector<uint8_t> busy_flags;
  std::vector<uint8_t> reply(9);
  for (int poll = 0; poll < 3; ++poll) {
    reply.assign(9, 0);
    ASSERT_TRUE(d->GetFeature(reply));
    busy_flags.push_back(reply[1] & ReplyTableFirmware::kBusyBit);
  }
  EXPECT_THAT(busy_flags, ElementsAre(0x80, 0x80, 0));
  EXPECT_EQ(reply, Report({0, 0x49, 0x52, 3, 0x11}));

  const auto sent = device.Received(SimRequest::kSetFeature);
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_EQ(sent[0].bytes, command);
  // Busy polls are recorded too: all three reads appear.
  EXPECT_THAT(device.Received(SimRequest::kGetFeature), SizeIs(3));
  EXPECT_THAT(backend_.Errors(), IsEmpty());
}

TEST_F(SimDeviceTest, AnUnknownRequestIsRecordedAsAnErrorAndItsTransferFails) {
  ReplyTableConfig config;
  config.rules.push_back(Feature({0, 0x51}, {0, 1}));
  AddDevice(config);
  auto d = Open();
  ASSERT_TRUE(d);
  // No rule matches this request, so `SetFeature` fails and logs one error. The `GetFeature` after
  // it also fails but adds no second error, since the list holds exactly one. The message spells
  // out all nine bytes.
  EXPECT_FALSE(d->SetFeature(Report({0, 0x77, 0x01})));
  std::vector<uint8_t> reply(9, 0);
  EXPECT_FALSE(d->GetFeature(reply));
  const auto errors = backend_.Errors();
  ASSERT_THAT(errors, SizeIs(1));
  EXPECT_THAT(errors[0], HasSubstr("not understood: set feature 00 77 01 00 00 00 00 00 00"));
}

// This firmware handles no report transfer, so each of the four fails and adds one error to the
// device's own list.
TEST_F(SimDeviceTest, PlainMouseComplainsAboutEveryReportRequest) {
  SimDeviceSpec spec;
  spec.path = kPath;
  spec.caps = {2, 1, 5, 0, 0};
  SimDevice& mouse = backend_.Add(spec, std::make_unique<PlainMouseFirmware>());
  auto d = Open();
  ASSERT_TRUE(d);
  uint8_t report[5] = {};
  EXPECT_FALSE(d->GetFeature(report));
  EXPECT_FALSE(d->SetFeature(report));
  EXPECT_FALSE(d->SetOutputReport(report));
  EXPECT_FALSE(d->GetInputReport(report));
  EXPECT_THAT(mouse.Errors(), SizeIs(4));
  // Caps and attributes are no firmware requests.
  HidCaps caps;
  ASSERT_TRUE(d->GetCaps(caps));
  EXPECT_EQ(caps.usage, 2);
  EXPECT_EQ(caps.usagePage, 1);
}

TEST_F(SimDeviceTest, TimedReadReturnsAnEmittedReportOrTimesOut) {
  ReplyTableConfig config;
  config.emitAtStart.push_back({1, 8, 0, 0});
  SimDevice& device = AddDevice(config);
  auto d = Open(HidOpenMode::kReadWrite);
  ASSERT_TRUE(d);
  std::vector<uint8_t> buffer(9, 0xEE);

  // The read returns the queued report with its own length of 4, not the 9-byte buffer size. The
  // next read finds nothing and times out after 20 ms with 0 bytes.
  HidIoResult r = d->Read(buffer, 20);
  EXPECT_EQ(r.status, HidIoStatus::kOk);
  EXPECT_EQ(r.bytes, 4u);
  EXPECT_THAT(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), ElementsAre(1, 8, 0, 0));

  r = d->Read(buffer, 20);
  EXPECT_EQ(r.status, HidIoStatus::kTimedOut);
  EXPECT_EQ(r.bytes, 0u);

  // A report emitted while the read waits ends the wait.
  std::thread button([&device] { device.EmitInput({1, 0, 4}); });
  // Waits up to 5 s; `EmitInput` from the other thread ends the wait early with that report.
  r = d->Read(buffer, 5000);
  button.join();
  EXPECT_EQ(r.status, HidIoStatus::kOk);
  EXPECT_EQ(buffer[2], 4);
}

TEST_F(SimDeviceTest, OutputRequestsAnswerThroughReadsAndInputReports) {
  ReplyTableConfig config;
  ReplyRule rule;
  rule.via = ReplyRule::Via::kOutput;
  rule.request = {7};
  rule.reply = std::vector<uint8_t>{7, 0x12, 0x42, 0x54};
  config.rules.push_back(rule);
  AddDevice(config);
  auto d = Open(HidOpenMode::kReadWrite);
  ASSERT_TRUE(d);
  // With an output rule, writing the request queues the reply. It can then be taken by a timed
  // read, or fetched with `GetInputReport` once byte 0 holds report id 7; both come back
  // zero-padded to 9 bytes.
  ASSERT_EQ(d->Write(Report({7}), 8).status, HidIoStatus::kOk);
  std::vector<uint8_t> in(9, 0);
  ASSERT_EQ(d->Read(in, 20).status, HidIoStatus::kOk);
  EXPECT_EQ(in, Report({7, 0x12, 0x42, 0x54}));
  in.assign(9, 0);
  in[0] = 7;
  ASSERT_TRUE(d->GetInputReport(in));
  EXPECT_EQ(in, Report({7, 0x12, 0x42, 0x54}));
}

TEST_F(SimDeviceTest, ReportIoOnAQueryHandleIsTheCallersMistake) {
  AddDevice({});
  auto d = Open(HidOpenMode::kQuery);
  ASSERT_TRUE(d);
  std::vector<uint8_t> buffer(9, 0);
  // Report I/O on a query handle fails, and each attempt is logged as a backend error, so a test
  // that opens the wrong mode is caught.
  EXPECT_EQ(d->Read(buffer, 20).status, HidIoStatus::kFailed);
  EXPECT_EQ(d->Write(Report({1}), 8).status, HidIoStatus::kFailed);
  EXPECT_THAT(backend_.Errors(), SizeIs(2));
}

TEST_F(SimDeviceTest, SecondReadWriteOpenMeetsASharingViolationUntilTheFirstCloses) {
  AddDevice({});
  auto first = backend_.Open(kPath, HidOpenMode::kReadWrite);
  ASSERT_EQ(first.status, HidOpenStatus::kOk);
  // Only one read-write handle at a time; query opens still succeed alongside it. Resetting
  // `first` releases the read-write slot.
  EXPECT_EQ(backend_.Open(kPath, HidOpenMode::kReadWrite).status, HidOpenStatus::kSharingViolation);
  EXPECT_EQ(backend_.Open(kPath, HidOpenMode::kQuery).status, HidOpenStatus::kOk);
  first.device.reset();
  EXPECT_EQ(backend_.Open(kPath, HidOpenMode::kReadWrite).status, HidOpenStatus::kOk);
  // Paths compare without regard to case, as the system's do.
  EXPECT_EQ(backend_.Open(KT_TEXT("\\\\?\\HID#VID_0B05&PID_1234#1&2&3#{GUID}"), HidOpenMode::kQuery).status,
            HidOpenStatus::kOk);
}

// Faults: a refused transfer, and a device that leaves during one.
TEST_F(SimDeviceTest, FaultsFailTheTransferAndARemovedDeviceStaysGone) {
  // `fail` makes the device refuse the request. `disappear` removes the device on that request.
  // `disappear_after` removes it after that many transfers. `reply_read_ok` and `gone` are the
  // expected results of the following `GetFeature` and of the interface listing.
  struct Case {
    const char* name;
    bool fail;
    bool disappear;
    int disappear_after;
    bool reply_read_ok;
    bool gone;
  };
  const Case cases[] = {
      {"refused", true, false, 0, false, false},
      {"leaves after the request", false, true, 0, false, true},
      {"leaves after two requests", false, false, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh backend installed only for its own iteration, so a device removed in
    // one case cannot affect the next.
    SimBackend backend;
    ScopedHidBackend installed(backend);
    ReplyTableConfig config;
    ReplyRule rule = Feature({0, 1}, {0, 0x51, 0x5A});
    rule.fail = c.fail;
    rule.disappear = c.disappear;
    config.rules.push_back(rule);
    config.disappearAfter = c.disappear_after;
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, 9, 9, 9};
    backend.Add(spec, std::make_unique<ReplyTableFirmware>(config));
    auto opened = OpenHidDevice(kPath, HidOpenMode::kReadWrite);
    ASSERT_EQ(opened.status, HidOpenStatus::kOk);
    HidDevice& d = *opened.device;

    // Traces: "refused" fails the set and the get, and the device stays listed. "leaves after the
    // request" passes the set, then fails the get because the device is gone. "leaves after two
    // requests" passes both transfers and the device is still listed.
    EXPECT_EQ(d.SetFeature(Report({0, 1})), !c.fail);
    std::vector<uint8_t> reply(9, 0);
    EXPECT_EQ(d.GetFeature(reply), c.reply_read_ok);
    EXPECT_EQ(backend.ListInterfaces().empty(), c.gone);
    // Only removed devices go on. Every call on the still-open handle fails, reopening gives
    // `kNotFound`, and the error list stays empty, since removal is not counted as a misuse.
    if (!c.gone) continue;
    HidCaps caps;
    HidAttributes attributes;
    uint8_t text[8];
    EXPECT_FALSE(d.GetCaps(caps));
    EXPECT_FALSE(d.GetAttributes(attributes));
    EXPECT_FALSE(d.SetFeature(Report({0, 1})));
    EXPECT_FALSE(d.GetString(HidString::kProduct, text));
    EXPECT_EQ(d.Read(reply, 5000).status, HidIoStatus::kFailed);
    EXPECT_EQ(backend.Open(kPath, HidOpenMode::kQuery).status, HidOpenStatus::kNotFound);
    EXPECT_THAT(backend.Errors(), IsEmpty());
  }
}

TEST_F(SimDeviceTest, DisappearingAfterNTransfersFailsTheNextOne) {
  ReplyTableConfig config;
  config.rules.push_back(Feature({0, 1}, {0, 0x51}));
  config.disappearAfter = 2;
  AddDevice(config);
  auto d = Open();
  ASSERT_TRUE(d);
  std::vector<uint8_t> reply(9, 0);
  // With `disappearAfter` 2, the first set, the get and the second set all succeed. The device is
  // gone after that second set, so the get and set that follow both fail.
  EXPECT_TRUE(d->SetFeature(Report({0, 1})));
  EXPECT_TRUE(d->GetFeature(reply));
  EXPECT_TRUE(d->SetFeature(Report({0, 1})));  // the second arrives, then the device is gone
  EXPECT_FALSE(d->GetFeature(reply));
  EXPECT_FALSE(d->SetFeature(Report({0, 1})));
}

TEST_F(SimDeviceTest, ARemovedDeviceEndsAWaitingRead) {
  SimDevice& device = AddDevice({});
  auto d = Open(HidOpenMode::kReadWrite);
  ASSERT_TRUE(d);
  std::vector<uint8_t> buffer(9, 0);
  std::thread unplug([&device] { device.Remove(); });
  // `Remove` on another thread ends a read that could wait 5 s; the read reports `kFailed`, not a
  // timeout.
  const HidIoResult r = d->Read(buffer, 5000);
  unplug.join();
  EXPECT_EQ(r.status, HidIoStatus::kFailed);
}

TEST_F(SimDeviceTest, StringsComeAsTheDeviceHoldsThem) {
  AddDevice({});
  auto d = Open();
  ASSERT_TRUE(d);
  KT_WCHAR product[64];
  // Pre-filled with 'x' so that a missing terminator would show; the last element still ends up 0.
  std::fill(std::begin(product), std::end(product), KT_WCHAR{'x'});
  ASSERT_TRUE(d->GetString(HidString::kProduct, std::span<KT_WCHAR>(product)));
  EXPECT_EQ(WString(product), KT_TEXT("Receiver"));
  EXPECT_EQ(product[63], 0);

  uint8_t blob[16];
  ASSERT_TRUE(d->GetString(HidString::kIndexed, std::span<uint8_t>(blob), 199));
  EXPECT_EQ(blob[2], 'Q');
  EXPECT_EQ(blob[3], 'G');
  // The stored indexed bytes come back as given and the rest of the buffer ends as 0. Index 198
  // and the serial number were never set, so those reads fail.
  EXPECT_EQ(blob[15], 0);
  EXPECT_FALSE(d->GetString(HidString::kIndexed, std::span<uint8_t>(blob), 198));
  EXPECT_FALSE(d->GetString(HidString::kSerialNumber, std::span<uint8_t>(blob)));

  // A buffer shorter than the string gets its beginning.
  KT_WCHAR shortText[4];
  // A 4-unit buffer receives three characters plus the terminating 0.
  ASSERT_TRUE(d->GetString(HidString::kProduct, std::span<KT_WCHAR>(shortText)));
  EXPECT_EQ(WString(shortText), KT_TEXT("Rec"));
}

TEST(SimBluetooth, FriendlyNameIsFoundByEitherAddressOrder) {
  SimBackend backend;
  backend.AddBluetooth({KT_TEXT("BTHENUM\\Dev_A1B2C3D4E5F6"), KT_TEXT("Travel Mouse")});
  const uint8_t forward[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  const uint8_t reversed[6] = {0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1};
  const uint8_t other[6] = {1, 2, 3, 4, 5, 6};
  // The address in the instance path is matched whether the bytes are given in the same order or
  // reversed; an address that matches neither way gives `nullopt`.
  EXPECT_EQ(backend.BluetoothFriendlyName(forward), WString(KT_TEXT("Travel Mouse")));
  EXPECT_EQ(backend.BluetoothFriendlyName(reversed), WString(KT_TEXT("Travel Mouse")));
  EXPECT_EQ(backend.BluetoothFriendlyName(other), std::nullopt);
}

}  // namespace
}  // namespace kt::sim
