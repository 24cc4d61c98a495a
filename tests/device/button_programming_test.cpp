// Button masks as simulated devices receive them, the transmitter relay, and a diverted button's
// vendor report travelling through the decoder to the bound action.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/button_programming.h"
#include "device/sim/sim_backend.h"
#include "device/sim/sim_firmware.h"
#include "device/transport.h"
#include "device/vendor_decoder.h"
#include "input/trigger_table.h"
#include "../input/input_doubles.h"
#include "registry_fixture.h"

namespace kt::test {
namespace {

namespace prog = device::programming;
using sim::ReplyRule;
using sim::SimRequest;

const std::string kPath =
    "\\\\?\\hid#vid_1d57&pid_fa60&mi_01&col02#7&2a3b4c5d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The fake clock is never reset between tests, so tests measure elapsed time as a difference from
// a saved start value.
uint64_t g_now = 0;
// Sleeping only advances the counter, so transport polling loops take no real time.
void FakeSleep(uint32_t ms) { g_now += ms; }
uint64_t FakeNow() { return g_now; }

// Builds a reply rule; with no `reply` given, the rule's `reply` stays std::nullopt.
ReplyRule Rule(std::vector<uint8_t> request, std::optional<std::vector<uint8_t>> reply = std::nullopt) {
  ReplyRule r;
  r.request = std::move(request);
  r.reply = std::move(reply);
  return r;
}

class ProgrammingTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // The transport clock is swapped for the fake one, and the previous clock is kept so TearDown
    // can restore it for later tests.
    previous_clock_ = device::SetTransportClock({&FakeSleep, &FakeNow});
  }
  void TearDown() override {
    device::SetTransportClock(previous_clock_);
    RegistryTest::TearDown();
  }
  // One simulated interface answering from `rules`, and its record registered with `ops`.
  unsigned Attach(int type, uint16_t featureLength, uint16_t outputLength, std::vector<ReplyRule> rules,
                  KT_DEVICE_OPS ops, uint8_t model = 0x21) {
    sim::SimDeviceSpec spec;
    spec.path = Utf8ToUtf16(kPath);
    spec.caps.usagePage = 0xFF00;
    spec.caps.usage = 1;
    spec.caps.featureReportLength = featureLength;
    spec.caps.outputReportLength = outputLength;
    spec.caps.inputReportLength = 35;
    spec.attributes.vendorId = 0x1D57;
    spec.attributes.productId = 0xFA60;
    sim::ReplyTableConfig config;
    config.rules = std::move(rules);
    device_ = &backend_.Add(spec, std::make_unique<sim::ReplyTableFirmware>(config));
    // The registered record carries the same vendor and product ids as the simulated attributes.
    KT_ITEM_DEF r = MakeRecord(type, kPath, model);
    r.vendorId = 0x1D57;
    r.productId = 0xFA60;
    r.ops = ops;
    r.txTable[2].paired = 1;
    r.txTable[2].modelId = 0x44;
    return device::RegisterDevice(r);
  }
  // Only the bytes of each received report of `kind` are kept, in arrival order.
  std::vector<std::vector<uint8_t>> Sent(SimRequest kind) {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::SimReport& r : device_->Received(kind)) out.push_back(r.bytes);
    return out;
  }

  sim::SimBackend backend_;
  // Declared after `backend_`, so it is constructed after the backend and destroyed before it.
  sim::ScopedHidBackend scoped_{backend_};
  sim::SimDevice* device_ = nullptr;
  device::TransportClock previous_clock_{};
};

// Clamps `n` to the vector's length, so a short report yields a short prefix instead of reading
// past its end.
std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, std::size_t n) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

TEST_F(ProgrammingTest, FamilyOneUnlocksThenSendsTheMaskWithItsCheckByte) {
  KT_DEVICE_OPS ops{};
  ops.opSetButtonMask = &prog::AitSetButtonMask;
  const unsigned uid = Attach(KT_TYPE_AIT_RX, 9, 0, {Rule({0, 0x00, 0x12, 0x12}), Rule({0, 0x02})}, ops);
  EXPECT_EQ(KT_SetButtonMask(uid, 0x11C, 5, 0, 0x21), 1);
  const auto sent = Sent(SimRequest::kSetFeature);
  ASSERT_EQ(sent.size(), 2u);
  // The first report is the unlock; the second carries the mask.
  EXPECT_EQ(sent[0], (std::vector<uint8_t>{0, 0x00, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x00}));
  // Only the low byte of the mask; the flag as 1; check byte 0x02 ^ 0x1C ^ 0x01.
  EXPECT_EQ(sent[1], (std::vector<uint8_t>{0, 0x02, 0x1C, 0x00, 0x01, 0, 0, 0, 0x1F}));
  EXPECT_TRUE(backend_.Errors().empty());
}

TEST_F(ProgrammingTest, Dar2801GetsTheMergedMaskOfItsModelsTriggers) {
  KT_DEVICE_OPS ops{};
  // This test drives the trigger table, not a direct call: registering triggers makes the device
  // receive a mask.
  ops.opSetButtonMask = &prog::Dar2801SetButtonMask;
  Attach(KT_TYPE_DAR2801, 21, 0, {Rule({5, 0x00, 0x00, 0x11, 0x11})}, ops);
  // Buttons 3 and 4 of a model that can divert 0x1c.
  for (uint32_t button : {8u, 16u}) {
    KT_TRIGGER_DEF t{};
    t.hid_button = button;
    t.model_id = 0x21;
    t.usb_vid = 0x1D57;
    t.usb_pid = 0xFA60;
    t.type = KT_FUNC_KEYS;
    KT_SetTriggerEvent(t);
  }
  // Buttons 8 and 16 merge into 0x18, which appears in byte 5 of the last report.
  const auto sent = Sent(SimRequest::kSetFeature);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(Head(sent.back(), 8), (std::vector<uint8_t>{5, 0x00, 0x00, 0x11, 0x11, 0x18, 0x00, 0x00}));
  // The high byte travels in byte 7.
  device_->ClearReceived();
  // Mask 0x0318 with third argument 1: low byte 0x18 goes to byte 5, byte 6 turns from 0x00 to
  // 0x01, and high byte 0x03 goes to byte 7.
  KT_SetButtonMask(KT_GetDeviceInfoByIndex(0).uniqueId, 0x0318, 1, 0, 0x21);
  EXPECT_EQ(Head(Sent(SimRequest::kSetFeature).back(), 8),
            (std::vector<uint8_t>{5, 0x00, 0x00, 0x11, 0x11, 0x18, 0x01, 0x03}));
  EXPECT_TRUE(backend_.Errors().empty());
  // Clears the triggers this test added, so they do not carry over into other tests.
  input::ResetTriggerTableForTesting();
}

TEST_F(ProgrammingTest, OutputAndFeatureFamiliesSendOneReport) {
  KT_DEVICE_OPS ops{};
  ops.opSetButtonMask = &prog::Ff31SetButtonMask;
  ReplyRule out = Rule({0x07, 0x01, 0x0C, 0x12, 0x03, 0x05});
  out.via = ReplyRule::Via::kOutput;
  // The feature length is 0 and the output length is 35, so the mask must go out as one 35-byte
  // output report.
  const unsigned uid = Attach(KT_TYPE_BT_FF31, 0, 35, {out}, ops);
  // Mask 0x1FF keeps only its low byte: 0xFF in byte 6, with zeros after it.
  KT_SetButtonMask(uid, 0x1FF, 0, 0, 0x21);
  const auto sent = Sent(SimRequest::kSetOutputReport);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint8_t> want(35, 0);
  const uint8_t head[] = {0x07, 0x01, 0x0C, 0x12, 0x03, 0x05, 0xFF};
  std::copy(std::begin(head), std::end(head), want.begin());
  EXPECT_EQ(sent[0], want);
  EXPECT_TRUE(backend_.Errors().empty());
}

TEST_F(ProgrammingTest, FeatureThirtyThreeCarriesItsOwnCheck) {
  KT_DEVICE_OPS ops{};
  ops.opSetButtonMask = &prog::Feature33SetButtonMask;
  const unsigned uid = Attach(KT_TYPE_FEATURE33, 33, 0, {Rule({0x00, 0x0C, 0x12, 0x03, 0x05, 0x01})}, ops);
  KT_SetButtonMask(uid, 0x06, 0, 0, 0x21);
  const auto sent = Sent(SimRequest::kSetFeature);
  ASSERT_EQ(sent.size(), 1u);
  // For mask 0x06 the report has 0x06 in byte 6, 0x00 in byte 7 and the check value 0x07 in byte
  // 8.
  EXPECT_EQ(Head(sent[0], 10), (std::vector<uint8_t>{0x00, 0x0C, 0x12, 0x03, 0x05, 0x01, 0x06, 0x00, 0x07, 0x00}));
  // The report is padded to the 33-byte feature length given to Attach.
  EXPECT_EQ(sent[0].size(), 33u);
}

TEST_F(ProgrammingTest, GamingFamiliesSendOneCommandPerSetBitAndNothingForZero) {
  struct Case {
    int type;
    KT_OP_SET_BUTTON_MASK op;
    std::vector<std::vector<uint8_t>> want;
  };
  const Case cases[] = {
      {KT_TYPE_GAMING_ARM, &prog::GamingArmSetButtonMask,
       {{1, 0x0B, 2, 0x02, 0x04, 0x00}, {1, 0x0B, 9, 0x02, 0x00, 0x02}}},
      {KT_TYPE_GAMING_ARM_OLD, &prog::GamingArmOldSetButtonMask,
       {{1, 0x01, 0x06, 0x01, 2, 0x02, 0x04, 0x00}, {1, 0x01, 0x06, 0x01, 9, 0x02, 0x00, 0x02}}},
  };
  for (const Case& c : cases) {
    // The registry is reset for each case, so every case registers and addresses a fresh record.
    device::ResetRegistryForTesting();
    KT_DEVICE_OPS ops{};
    ops.opSetButtonMask = c.op;
    // Both families' rules are supplied, so one rule list serves either case.
    const unsigned uid = Attach(c.type, 64, 0, {Rule({1, 0x0B}), Rule({1, 0x01, 0x06})}, ops);
    EXPECT_EQ(c.op(uid, 0, 0, 0, 0x21), 0);
    EXPECT_TRUE(Sent(SimRequest::kSetFeature).empty()) << "mask 0 sends nothing";
    // Mask 0x204 has bits 2 and 9 set, so two commands go out. The first carries 2 with bytes
    // 0x04, 0x00. The second carries 9 with bytes 0x00, 0x02, which is bit 9's 0x200 split into
    // low and high bytes.
    EXPECT_EQ(c.op(uid, 0x204, 0, 0, 0x21), 0);
    const auto sent = Sent(SimRequest::kSetFeature);
    ASSERT_EQ(sent.size(), c.want.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(Head(sent[i], c.want[i].size()), c.want[i]);
      uint8_t x = 0;
      // The check byte at offset 63 is the XOR of bytes 1 through 62; byte 0 is left out.
      for (std::size_t k = 1; k < 63; ++k) x = static_cast<uint8_t>(x ^ sent[i][k]);
      EXPECT_EQ(sent[i][63], x) << "check byte";
    }
  }
}

TEST_F(ProgrammingTest, ReceiverMaskIsFramedAndAddressesTheModel) {
  KT_DEVICE_OPS ops{};
  ops.opSetButtonMask = &prog::Par2403SetButtonMask;
  const unsigned uid = Attach(KT_TYPE_PAR2403_RX, 65, 0,
                              {Rule({0, 0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x12}, std::vector<uint8_t>{0, 0x01}),
                               Rule({0, 0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x00}, std::vector<uint8_t>{0, 0x02}),
                               Rule({0, 0x02})},
                              ops);
  // Each call sends three reports: an opening report answered by {0, 0x01}, the mask report, and a
  // closing report answered by {0, 0x02}. Two calls therefore make six reports.
  KT_SetButtonMask(uid, 0x0118, 1, 0, 0x44);
  KT_SetButtonMask(uid, 0x0004, 0, 0, -1);
  const auto sent = Sent(SimRequest::kSetFeature);
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(Head(sent[0], 8), (std::vector<uint8_t>{0, 0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x12}));
  // With model 0x44, byte 2 is 1 and byte 3 is the model, followed by mask low 0x18, mask high
  // 0x01 and the flag 1.
  EXPECT_EQ(Head(sent[1], 7), (std::vector<uint8_t>{0, 0x02, 1, 0x44, 0x18, 0x01, 1}));
  EXPECT_EQ(Head(sent[2], 8), (std::vector<uint8_t>{0, 0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x00}));
  // With model -1, bytes 2 and 3 are both 0, followed by the mask 0x04, high byte 0 and the flag
  // 0.
  EXPECT_EQ(Head(sent[4], 7), (std::vector<uint8_t>{0, 0x02, 0, 0, 0x04, 0x00, 0}));
  EXPECT_TRUE(backend_.Errors().empty());
}

TEST_F(ProgrammingTest, TransmitterMaskTravelsThroughTheRelayUntilEchoed) {
  KT_DEVICE_OPS ops{};
  ops.opTxSetButtonMask = &prog::Par2403TxSetButtonMask;
  const std::vector<ReplyRule> rules = {
      Rule({0, 0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x12}, std::vector<uint8_t>{0, 0x01}),
      Rule({0, 0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x00}, std::vector<uint8_t>{0, 0x02}),
      Rule({0, 0x04, 2}, std::vector<uint8_t>{0, 0x04}),
      // The transmitter echoes what it took: 0x05, mask low, mask high.
      Rule({0, 0x05, 2}, std::vector<uint8_t>{0, 0x05, 0x05, 0x18, 0x01}),
  };
  const unsigned rx = Attach(KT_TYPE_PAR2403_RX, 65, 0, rules, ops);
  // Slot 12 of transmitter 2's logic record is the receiver's opTxSetButtonMask.
  EXPECT_EQ(KT_SetButtonMask(rx + 2, 0x118, 0, 1, 0x44), 1);
  const auto sent = Sent(SimRequest::kSetFeature);
  // The four reports are: open, relay send (0x04), echo poll (0x05), close.
  ASSERT_EQ(sent.size(), 4u);
  // The relayed payload 0x05, 0x18, 0x01 is the command and the mask 0x118 split into low and high
  // bytes, matching the echo the rule returns.
  EXPECT_EQ(Head(sent[1], 9), (std::vector<uint8_t>{0, 0x04, 2, 6, 0x90, 0x05, 0x18, 0x01, 0x02}));
  EXPECT_EQ(Head(sent[2], 3), (std::vector<uint8_t>{0, 0x05, 2}));

  // A transmitter that does not echo: the relay polls for 20 ms and gives up.
  auto h = device::OpenDeviceHandle(Utf8ToUtf16(kPath).c_str(), HidOpenMode::kQuery);
  ASSERT_NE(h, nullptr);
  {
    device::HandleDevice dev(h);
    device_->ClearReceived();
    const uint64_t start = g_now;
    const uint8_t other[] = {0x05, 0x19, 0x01};
    // The payload {0x05, 0x19, 0x01} differs from the echo {0x05, 0x18, 0x01}, so no poll ever
    // confirms it.
    EXPECT_EQ(prog::RelayToTransmitter(*dev.get(), 2, other), 0);
    // Because only FakeSleep advances `g_now`, this difference is the total time the relay spent
    // sleeping while it polled.
    EXPECT_GE(g_now - start, prog::kRelayConfirmMs);
    EXPECT_GT(Sent(SimRequest::kSetFeature).size(), 2u);
    const uint8_t same[] = {0x05, 0x18, 0x01, 0x77};
    // The fourth byte 0x77 is not compared, so the matching first three bytes confirm the relay.
    EXPECT_EQ(prog::RelayToTransmitter(*dev.get(), 2, same), 1) << "only the first three bytes are echoed";
    const std::vector<uint8_t> tooLong(31, 1);
    // A 31-byte payload gets 0.
    EXPECT_EQ(prog::RelayToTransmitter(*dev.get(), 2, tooLong), 0);
  }
  device::CloseDeviceHandle(h);
}

TEST_F(ProgrammingTest, MissingRecordOrDeviceAnswers256) {
  // Uid 999 was never registered, so no record is found and each call answers 256.
  EXPECT_EQ(prog::AitSetButtonMask(999, 1, 0, 0, 0), 256);
  EXPECT_EQ(prog::Dar2801SetButtonMask(999, 1, 0, 0, 0), 256);
  EXPECT_EQ(prog::Par2403TxSetButtonMask(999, 1, 0, 0, 0), 256);
  KT_DEVICE_OPS ops{};
  ops.opSetButtonMask = &prog::Feature33SetButtonMask;
  const unsigned uid = Attach(KT_TYPE_FEATURE33, 33, 0, {}, ops);
  // The record stays registered but its device is removed, which also yields 256.
  device_->Remove();
  EXPECT_EQ(prog::Feature33SetButtonMask(uid, 1, 0, 0, 0), 256);
}

// A diverted button: the device's vendor report, read from the simulated device, goes through the
// decoder into the trigger table, which presses Ctrl+C and lets go again.
TEST_F(ProgrammingTest, VendorButtonReportRunsTheBoundAction) {
  RecordingInjector injector;
  // Empty ops: this test never programs the mask, it only feeds input reports.
  const unsigned uid = Attach(KT_TYPE_AIT_RX, 9, 0, {}, KT_DEVICE_OPS{});
  ASSERT_NE(uid, 0u);
  KT_TRIGGER_DEF t{};
  t.hid_button = 0x04;
  t.model_id = 0x21;
  t.usb_vid = 0x1D57;
  t.usb_pid = 0xFA60;
  t.type = KT_FUNC_KEYS;
  const uint8_t press[] = {1, 162, 67};
  const uint8_t release[] = {0, 67, 162};
  std::copy(std::begin(press), std::end(press), t.press);
  std::copy(std::begin(release), std::end(release), t.release);
  KT_SetTriggerEvent(t);
  // The decoder is reset after the trigger is set, so state left by earlier tests cannot affect
  // how the two reports are read.
  device::ResetVendorDecoderForTesting();

  std::vector<uint8_t> down(20, 0), up(20, 0);
  // The down report puts button 0x04 in byte 3 after 0x12, 0x14 in bytes 1 and 2. The up report
  // has the same prefix with byte 3 cleared.
  down[1] = 0x12, down[2] = 0x14, down[3] = 0x04;
  up[1] = 0x12, up[2] = 0x14;
  device_->EmitInput(down);
  device_->EmitInput(up);
  auto h = device::OpenDeviceHandle(Utf8ToUtf16(kPath).c_str(), HidOpenMode::kReadWrite);
  ASSERT_NE(h, nullptr);
  {
    device::HandleDevice dev(h);
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> report(20, 0);
      // Each Read waits up to 100 for the next queued report. The loop reads both emitted reports,
      // down first.
      const HidIoResult got = dev->Read(report, 100);
      ASSERT_EQ(got.status, HidIoStatus::kOk);
      device::DecodeVendorReport(report.data(), got.bytes, Utf8ToUtf16(kPath));
    }
  }
  device::CloseDeviceHandle(h);
  const auto events = injector.events();
  // The press list yields two key-downs, 162 then 67. The release list yields the matching key-ups
  // in reverse order, 67 then 162.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].vk, 162);
  EXPECT_EQ(events[0].flags & input::kKeyUp, 0u);
  EXPECT_EQ(events[1].vk, 67);
  EXPECT_EQ(events[2].vk, 67);
  EXPECT_NE(events[2].flags & input::kKeyUp, 0u);
  EXPECT_EQ(events[3].vk, 162);
  EXPECT_NE(events[3].flags & input::kKeyUp, 0u);
  input::ResetTriggerTableForTesting();
}

}  // namespace
}  // namespace kt::test
