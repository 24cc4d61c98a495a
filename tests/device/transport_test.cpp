// The feature-report transfer of every family against a scripted simulated device: the bytes that
// reach the device, the busy and reply polls, the flags, and the exported handle, index, uid and
// code forms; the DAR 2801 lock; report I/O.
#include "device/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/library_state.h"
#include "device/registry.h"
#include "device/sim/sim_backend.h"
#include "device/sim/sim_firmware.h"
#include "device/transport_fixture.h"

namespace kt::device {
namespace {

using sim::SimBackend;
using sim::SimDevice;
using sim::SimDeviceSpec;
using sim::SimIo;
using sim::SimRequest;
using ::testing::ElementsAreArray;

// Every simulated device in this file is registered under this one path, so OpenHidDevice(kPath)
// reaches whichever device the current backend holds.
const WString kPath = KT_TEXT("\\\\?\\hid#vid_1234&pid_5678&col02#7&1a2b3c&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}");

// Builds a zeroed report of the family's full length, with the report id in byte 0 and byte1 in
// byte 1, where the busy bit lives. For AIT this gives 9 bytes.
Bytes Report(const FeatureFamily& f, uint8_t byte1 = 0) {
  Bytes r(f.length, 0);
  r[0] = f.reportId;
  r[1] = byte1;
  return r;
}
// The same report with only the busy bit set in byte 1.
Bytes Busy(const FeatureFamily& f) { return Report(f, kBusyBit); }

class TransportTest : public ::testing::Test {
 protected:
  // Resets the counters so that sleeps from an earlier test are not counted. The previous clock is
  // kept so the destructor can put it back.
  TransportTest() {
    FakeClock::Reset();
    previous_clock_ = SetTransportClock(TransportClock{&FakeClock::Sleep, &FakeClock::Now});
  }
  ~TransportTest() override { SetTransportClock(previous_clock_); }

  // A device whose declared feature length is the family's (the longest one it uses).
  SimDevice& AddDevice(const FeatureFamily& family, uint16_t outputLength = 0, uint16_t inputLength = 0) {
    // The last caps value, the feature length, is set to the family's length, so transfers that
    // use that length pass the simulation's size check.
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, inputLength, outputLength, family.length};
    auto fw = std::make_unique<ScriptedFirmware>();
    // Byte 1 is zero, so this idle report never reads as busy.
    fw->idle = Report(family, 0x00);
    fw->idle[2] = 0x5A;  // something recognisable in the reply
    // The raw pointer is taken before the move, because fw is empty afterwards. It lets tests
    // change the script later.
    firmware_ = fw.get();
    device_ = &backend_.Add(spec, std::move(fw));
    return *device_;
  }
  HidDevice& Open() {
    HidOpenResult r = OpenHidDevice(kPath, HidOpenMode::kQuery);
    EXPECT_EQ(r.status, HidOpenStatus::kOk);
    // open_ holds the device, so the reference returned below stays valid until the fixture is
    // destroyed.
    open_ = std::move(r.device);
    return *open_;
  }
  std::vector<sim::SimReport> Received(SimRequest kind) { return device_->Received(kind); }

  // Members are destroyed in reverse order: open_ closes the device first, installed_ then
  // uninstalls the backend, and backend_ goes last. Reordering them would leave a handle or the
  // hook pointing at a destroyed backend.
  SimBackend backend_;
  sim::ScopedHidBackend installed_{backend_};
  TransportClock previous_clock_{};
  ScriptedFirmware* firmware_ = nullptr;
  SimDevice* device_ = nullptr;
  std::unique_ptr<HidDevice> open_;
};

// --- What reaches the device ---------------------------------------------------------------------

struct WireCase {
  Family family;
  Bytes command;   // bytes from 1 on; the rest of the report is zero
  Bytes expected;  // the whole report as the device receives it
};

// Builds a sparse expected report from (index, value) pairs over zeros. For example, Whole(9, {{8,
// 0x1F}}) gives eight zeros followed by 0x1F.
Bytes Whole(std::size_t length, std::initializer_list<std::pair<std::size_t, uint8_t>> bytes) {
  Bytes r(length, 0);
  for (auto [i, v] : bytes) r[i] = v;
  return r;
}

// Checks the exact bytes each family puts on the wire: report id, length, padding, and where its
// check byte goes or whether it has one.
TEST_F(TransportTest, EachFamilySendsItsReportIdLengthAndCheckByte) {
  const WireCase cases[] = {
      // AIT: 0x02 ^ 0x1C ^ 0x01 = 0x1F into byte 8.
      {Family::kAit, {0x02, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00},
       Whole(9, {{1, 0x02}, {2, 0x1C}, {4, 0x01}, {8, 0x1F}})},
      // DAR 2801: report 5, 21 bytes, no check byte.
      {Family::kDar2801, {0x00, 0x00, 0x11, 0x11, 0x18, 0x00, 0x00},
       Whole(21, {{0, 5}, {3, 0x11}, {4, 0x11}, {5, 0x18}})},
      // PAR 2403: check byte in byte 64.
      {Family::kPar2403, {0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x12},
       Whole(65, {{2, 0x0C}, {3, 0x12}, {4, 0x03}, {5, 0x05}, {6, 0x12}, {7, 0x12}, {64, 0x0C ^ 0x03 ^ 0x05 ^ 0x12}})},
      // Gaming 8-bit and ARM: report 1, 64 bytes, check byte 63.
      {Family::kGaming8Bit, {0x0B, 0x03, 0x02, 0x08, 0x00}, Whole(64, {{0, 1}, {1, 0x0B}, {2, 0x03}, {3, 0x02}, {4, 0x08}, {63, 0x0B ^ 0x03 ^ 0x02 ^ 0x08}})},
      {Family::kGamingArm, {0x10, 0x20, 0x30}, Whole(64, {{0, 1}, {1, 0x10}, {2, 0x20}, {3, 0x30}, {63, 0x10 ^ 0x20 ^ 0x30}})},
      // Gaming G4: the check byte is computed unless byte 1 is 9, whose byte 8 is data.
      {Family::kGamingG4, {0x04, 0x01, 0x00, 0x10, 0x20, 0x00, 0x12},
       Whole(9, {{1, 0x04}, {2, 0x01}, {4, 0x10}, {5, 0x20}, {7, 0x12}, {8, 0x04 ^ 0x01 ^ 0x10 ^ 0x20 ^ 0x12}})},
      {Family::kGamingG4, {0x09, 0x06, 1, 2, 3, 4, 5, 6}, Whole(9, {{1, 0x09}, {2, 0x06}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}})},
  };
  // Each case builds its own backend, so the counts from Received start at zero for every family.
  for (const WireCase& c : cases) {
    const FeatureFamily& f = FeatureFamilyOf(c.family);
    SCOPED_TRACE(f.name);
    SimBackend backend;
    sim::ScopedHidBackend installed(backend);
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, 0, 0, f.length};
    auto fw = std::make_unique<ScriptedFirmware>();
    fw->idle = Report(f);
    // A marker byte that shows the reply really came from the device.
    fw->idle[2] = 0x77;
    SimDevice& dev = backend.Add(spec, std::move(fw));
    HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kQuery);
    ASSERT_EQ(open.status, HidOpenStatus::kOk);

    // Report id slot, the command, zero padding up to the family's length.
    Bytes command(f.length, 0);
    // Copies the command into bytes 1 and up. The bound drops anything past the family's length.
    // For example, the 8-byte G4 command fills bytes 1 to 8 of 9.
    for (std::size_t i = 0; i < c.command.size() && i + 1 < command.size(); ++i) command[i + 1] = c.command[i];
    // Prefilled with 0xEE so that a reply left untouched is easy to see.
    Bytes reply(f.length, 0xEE);
    // Delay 10 with no flags gives the full sequence: busy poll, send, delay, reply poll.
    EXPECT_EQ(FeatureTransfer(*open.device, f, command.data(), reply.data(), 10, 0), kTransferDone);

    const auto sets = dev.Received(SimRequest::kSetFeature);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_THAT(sets[0].bytes, ElementsAreArray(c.expected));
    // Busy poll and reply poll both read the family's report at its length.
    const auto gets = dev.Received(SimRequest::kGetFeature);
    // Exactly two reads happen, because the idle report is never busy: one busy poll and one reply
    // poll.
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[1].bytes.size(), f.length);
    EXPECT_EQ(gets[1].bytes[0], f.reportId);
    // Byte 2 of the reply holds the device's 0x77 marker, so the reply poll's data reached the
    // caller.
    EXPECT_EQ(reply[2], 0x77);
    EXPECT_TRUE(dev.Errors().empty());
  }
}

// AIT XORs its check value into whatever byte 8 already holds: 0x40 ^ (0x02 ^ 0x1C ^ 0x01) = 0x40
// ^ 0x1F.
TEST_F(TransportTest, AitFoldsTheByteAlreadyInTheCheckPositionIntoTheCheckByte) {
  uint8_t report[9] = {0, 0x02, 0x1C, 0x00, 0x01, 0, 0, 0, 0x40};
  PrepareCommand(FeatureFamilyOf(Family::kAit), report);
  EXPECT_EQ(report[8], 0x40 ^ 0x1F);
  // The other families overwrite it.
  uint8_t arm[64] = {0, 0x02, 0x1C, 0x00, 0x01};
  arm[63] = 0x40;
  PrepareCommand(FeatureFamilyOf(Family::kGamingArm), arm);
  // PrepareCommand also fills the report id for ARM (1) and replaces byte 63 outright with 0x1F.
  EXPECT_EQ(arm[0], 1);
  EXPECT_EQ(arm[63], 0x1F);
}

// --- Polling limits ------------------------------------------------------------------------------

TEST_F(TransportTest, ADeviceThatStaysBusyBeforeSendingGivesThreeAtEachFamilysLimitAndGetsNothing) {
  // Each family's busy-poll read limit and sleep between reads. For AIT this means 100 reads with
  // 99 sleeps of 2 ms.
  const struct {
    Family family;
    std::size_t reads;
    uint32_t sleepMs;
  } cases[] = {{Family::kAit, 100, 2}, {Family::kDar2801, 20, 20}, {Family::kPar2403, 200, 1},
               {Family::kGaming8Bit, 200, 2}, {Family::kGamingArm, 200, 1}};
  for (const auto& c : cases) {
    const FeatureFamily& f = FeatureFamilyOf(c.family);
    SCOPED_TRACE(f.name);
    SimBackend backend;
    sim::ScopedHidBackend installed(backend);
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, 0, 0, f.length};
    auto fw = std::make_unique<ScriptedFirmware>();
    // No script, so every read returns the busy report.
    fw->idle = Busy(f);
    SimDevice& dev = backend.Add(spec, std::move(fw));
    HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kQuery);
    ASSERT_EQ(open.status, HidOpenStatus::kOk);
    // Reset after opening, so only the transfer's own sleeps are counted.
    FakeClock::Reset();

    Bytes command(f.length, 0), reply(f.length, 0);
    // The transfer gives up with kTransferBusy once the read limit is reached, and the command is
    // never sent.
    EXPECT_EQ(FeatureTransfer(*open.device, f, command.data(), reply.data(), 10, 0), kTransferBusy);
    EXPECT_EQ(dev.Received(SimRequest::kGetFeature).size(), c.reads);
    EXPECT_TRUE(dev.Received(SimRequest::kSetFeature).empty());
    const auto sleeps = FakeClock::Sleeps();
    // Sleeps fall only between reads, never after the last one, hence reads - 1.
    EXPECT_EQ(sleeps.size(), c.reads - 1);
    EXPECT_EQ(sleeps.front(), c.sleepMs);
  }
}

// G4 sends its command even after nine busy reads and still polls for the reply, for ten feature
// reads in all and one send.
TEST_F(TransportTest, GamingG4SendsAfterNineBusyReadsAndThenPollsTheReply) {
  const FeatureFamily& f = FeatureFamilyOf(Family::kGamingG4);
  AddDevice(f);
  for (int i = 0; i < 9; ++i) firmware_->reads.push_back(Busy(f));
  HidDevice& d = Open();
  Bytes command(9, 0), reply(9, 0);
  command[1] = 0x08;
  // A zero delay, so there is no wait before the reply poll.
  EXPECT_EQ(FeatureTransfer(d, f, command.data(), reply.data(), 0, 0), kTransferDone);
  EXPECT_EQ(Received(SimRequest::kSetFeature).size(), 1u);
  EXPECT_EQ(Received(SimRequest::kGetFeature).size(), 10u);
}

// Each family's reply-poll limit. The first scripted read is idle, so the send happens, and every
// read after it is busy.
TEST_F(TransportTest, AReplyThatStaysBusyGivesThreeAfterTheFamilysReplyPolls) {
  const struct {
    Family family;
    std::size_t replyReads;
  } cases[] = {{Family::kAit, 100}, {Family::kDar2801, 20}, {Family::kGamingArm, 200}, {Family::kGamingG4, 200}};
  for (const auto& c : cases) {
    const FeatureFamily& f = FeatureFamilyOf(c.family);
    SCOPED_TRACE(f.name);
    SimBackend backend;
    sim::ScopedHidBackend installed(backend);
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, 0, 0, f.length};
    auto fw = std::make_unique<ScriptedFirmware>();
    fw->reads.push_back(Report(f));  // idle before sending
    fw->idle = Busy(f);              // busy ever after
    SimDevice& dev = backend.Add(spec, std::move(fw));
    HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kQuery);
    ASSERT_EQ(open.status, HidOpenStatus::kOk);
    FakeClock::Reset();

    Bytes command(f.length, 0), reply(f.length, 0);
    // A delay of 30 so that the delay can be told apart from the poll interval in the sleep log.
    EXPECT_EQ(FeatureTransfer(*open.device, f, command.data(), reply.data(), 30, 0), kTransferBusy);
    EXPECT_EQ(dev.Received(SimRequest::kSetFeature).size(), 1u);
    // One busy-poll read before the send, then the family's full number of reply reads.
    EXPECT_EQ(dev.Received(SimRequest::kGetFeature).size(), 1 + c.replyReads);
    // The delay comes first, then the family's poll interval between reads.
    const auto sleeps = FakeClock::Sleeps();
    // The 30 ms delay followed by replyReads - 1 poll intervals gives replyReads sleeps in all.
    ASSERT_EQ(sleeps.size(), c.replyReads);
    EXPECT_EQ(sleeps[0], 30u);
    EXPECT_EQ(sleeps[1], f.replyPollMs);
  }
}

// For PAR 2403 the delay argument is the reply-poll time limit. With 20, the transfer makes 20
// reads 1 ms apart and does not sleep first.
TEST_F(TransportTest, Par2403PollsTheReplyUntilItsTimeLimitWithoutSleepingFirst) {
  const FeatureFamily& f = FeatureFamilyOf(Family::kPar2403);
  AddDevice(f);
  firmware_->reads.push_back(Report(f));
  firmware_->idle = Busy(f);
  HidDevice& d = Open();
  Bytes command(65, 0), reply(65, 0);
  EXPECT_EQ(FeatureTransfer(d, f, command.data(), reply.data(), 20, 0), kTransferBusy);
  // One read per millisecond of the limit, none before the first.
  EXPECT_EQ(Received(SimRequest::kGetFeature).size(), 1u + 20u);
  for (uint32_t s : FakeClock::Sleeps()) EXPECT_EQ(s, 1u);
}

// A nullopt entry makes the simulated GetFeature fail. The failure lands on the busy poll, or,
// when an idle report is queued ahead of it, on the first reply poll.
TEST_F(TransportTest, AFailedReadEndsWithZeroExceptThePar2403ReplyPollWhichGivesThree) {
  const struct {
    Family family;
    bool failBeforeSend;
    int expected;
  } cases[] = {{Family::kAit, true, kTransferFailed},     {Family::kAit, false, kTransferFailed},
               {Family::kDar2801, false, kTransferFailed}, {Family::kPar2403, true, kTransferFailed},
               {Family::kPar2403, false, kTransferBusy},   {Family::kGamingArm, false, kTransferFailed}};
  for (const auto& c : cases) {
    const FeatureFamily& f = FeatureFamilyOf(c.family);
    SCOPED_TRACE(std::string(f.name) + (c.failBeforeSend ? " before" : " after"));
    SimBackend backend;
    sim::ScopedHidBackend installed(backend);
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, 0, 0, f.length};
    auto fw = std::make_unique<ScriptedFirmware>();
    // Queuing one idle report lets the send happen, so the failure hits the reply poll instead.
    if (!c.failBeforeSend) fw->reads.push_back(Report(f));
    fw->reads.push_back(std::nullopt);
    SimDevice& dev = backend.Add(spec, std::move(fw));
    HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kQuery);
    ASSERT_EQ(open.status, HidOpenStatus::kOk);
    Bytes command(f.length, 0), reply(f.length, 0);
    EXPECT_EQ(FeatureTransfer(*open.device, f, command.data(), reply.data(), 10, 0), c.expected);
    // A failure on the busy poll means nothing was ever sent.
    EXPECT_EQ(dev.Received(SimRequest::kSetFeature).size(), c.failBeforeSend ? 0u : 1u);
  }
}

// Checks that once the device is gone, transfers fail with kTransferFailed instead of hanging or
// reporting busy.
TEST_F(TransportTest, ADeviceThatVanishesGivesZero) {
  const FeatureFamily& f = FeatureFamilyOf(Family::kAit);
  AddDevice(f);
  HidDevice& d = Open();
  Bytes command(9, 0), reply(9, 0);
  // Gone right after taking the command: the reply poll fails.
  firmware_->vanishOnSet = true;
  EXPECT_EQ(FeatureTransfer(d, f, command.data(), reply.data(), 8, 0), kTransferFailed);
  EXPECT_EQ(Received(SimRequest::kSetFeature).size(), 1u);
  // Gone before: a send-only transfer without a busy poll notices it at the send.
  EXPECT_EQ(FeatureTransfer(d, f, command.data(), reply.data(), 8, kSendOnly | kSkipBusyPoll), kTransferFailed);
  // A plain transfer fails as well once the device is gone.
  EXPECT_EQ(FeatureTransfer(d, f, command.data(), reply.data(), 8, 0), kTransferFailed);
}

// --- Flags ---------------------------------------------------------------------------------------

TEST_F(TransportTest, FlagsChangeWhatIsReadSentAndSlept) {
  // AIT with a delay of 12. Each case shows how one flag changes the reads, sends, sleeps and
  // returned byte 1.
  const FeatureFamily& f = FeatureFamilyOf(Family::kAit);
  struct Case {
    const char* what;
    int flags;
    std::vector<Bytes> script;  // reads before the idle report
    int result;
    std::size_t gets;
    std::size_t sets;
    std::vector<uint32_t> sleeps;
    uint8_t replyByte1;  // byte 1 of what the caller gets back
  };
  // busy and idle3 give byte 1 distinct values (the busy bit and 0x03), so the returned reply
  // shows which read it came from.
  Bytes busy = Busy(f);
  Bytes idle3 = Report(f, 0x03);
  // Skipping the busy poll leaves one read and the 12 ms delay. kNoReplyDelay keeps both reads but
  // sleeps none. kReturnFirstIdle sleeps 2 ms after each of two busy reads, then returns idle3
  // without sending. kReadCurrent returns the busy report as it is. Send-only leaves the 0xEE
  // reply untouched.
  const Case cases[] = {
      {"1: no busy poll", kSkipBusyPoll, {}, kTransferDone, 1, 1, {12}, 0x00},
      {"2: no sleep before the reply", kNoReplyDelay, {}, kTransferDone, 2, 1, {}, 0x00},
      {"4: first idle report, nothing sent", kReturnFirstIdle, {busy, busy, idle3}, kTransferDone, 3, 0, {2, 2}, 0x03},
      {"5: current report even when busy", kReadCurrent, {busy}, kTransferDone, 1, 0, {}, 0x80},
      {"8: send only", kSendOnly, {}, kTransferDone, 1, 1, {}, 0xEE},
      {"9: send only, no busy poll", kSendOnly | kSkipBusyPoll, {}, kTransferDone, 0, 1, {}, 0xEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimBackend backend;
    sim::ScopedHidBackend installed(backend);
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, 0, 0, f.length};
    auto fw = std::make_unique<ScriptedFirmware>();
    for (const Bytes& b : c.script) fw->reads.push_back(b);
    fw->idle = Report(f);
    SimDevice& dev = backend.Add(spec, std::move(fw));
    HidOpenResult open = OpenHidDevice(kPath, HidOpenMode::kQuery);
    ASSERT_EQ(open.status, HidOpenStatus::kOk);
    // Reset after opening, so the open's activity stays out of the expected sleeps.
    FakeClock::Reset();

    Bytes command(9, 0);
    Bytes reply(9, 0xEE);
    EXPECT_EQ(FeatureTransfer(*open.device, f, command.data(), reply.data(), 12, c.flags), c.result);
    EXPECT_EQ(dev.Received(SimRequest::kGetFeature).size(), c.gets);
    EXPECT_EQ(dev.Received(SimRequest::kSetFeature).size(), c.sets);
    EXPECT_EQ(FakeClock::Sleeps(), c.sleeps);
    EXPECT_EQ(reply[1], c.replyByte1);
  }
}

// --- The DAR 2801 lock ---------------------------------------------------------------------------

TEST_F(TransportTest, ADar2801TransferWaitsForTheLockBeforeSendingButPollsBusyWithoutIt) {
  // Shows that a DAR 2801 transfer runs its busy poll without the lock and blocks only when it is
  // about to send.
  const FeatureFamily& f = FeatureFamilyOf(Family::kDar2801);
  AddDevice(f);
  HidDevice& d = Open();
  std::atomic<int> result{-1};
  // The main thread takes the lock before the worker starts, so the worker must meet it held.
  std::unique_lock<NamedLock> held(Dar2801Lock());
  std::thread other([&] {
    Bytes command(21, 0), reply(21, 0);
    result = FeatureTransfer(d, f, command.data(), reply.data(), 10, 0);
  });
  // The other thread gets as far as its busy poll, then waits.
  for (int i = 0; i < 500 && Received(SimRequest::kGetFeature).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // A real 50 ms grace period, so that a send which failed to wait would have time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Received(SimRequest::kGetFeature).size(), 1u);
  EXPECT_TRUE(Received(SimRequest::kSetFeature).empty());
  // Still -1, so FeatureTransfer has not returned while the lock is held.
  EXPECT_EQ(result.load(), -1);
  // Releasing the lock lets the worker send, poll the reply and finish.
  held.unlock();
  other.join();
  EXPECT_EQ(result.load(), kTransferDone);
  EXPECT_EQ(Received(SimRequest::kSetFeature).size(), 1u);
}

TEST_F(TransportTest, OtherFamiliesDoNotTakeTheDar2801Lock) {
  const FeatureFamily& f = FeatureFamilyOf(Family::kAit);
  AddDevice(f);
  HidDevice& d = Open();
  std::atomic<int> result{-1};
  std::unique_lock<NamedLock> held(Dar2801Lock());
  std::thread other([&] {
    Bytes command(9, 0), reply(9, 0);
    result = FeatureTransfer(d, f, command.data(), reply.data(), 10, 0);
  });
  other.join();  // would hang if the AIT transfer waited for the lock
  EXPECT_EQ(result.load(), kTransferDone);
}

// --- Exported forms ------------------------------------------------------------------------------

class ExportedFormsTest : public TransportTest {
 protected:
  // Registry and library state are cleared, so uids and index 0 refer only to this test's
  // registrations. A settle time of 0 keeps registration from waiting; the destructor puts back
  // 50.
  ExportedFormsTest() {
    ResetRegistryForTesting();
    lib::ResetLibraryStateForTesting();
    SetRegistrationSettleMs(0);
  }
  ~ExportedFormsTest() override {
    ResetRegistryForTesting();
    SetRegistrationSettleMs(50);
  }
  // Registers a record of the given type at kPath and returns its uid. The tests treat a uid of 0
  // as a failed registration.
  unsigned int Register(int type) {
    KT_ITEM_DEF r{};
    r.type = type;
    CopyTruncated(r.path, kPath);
    return RegisterDevice(r);
  }
};

// The 32-bit code goes into bytes 1 to 4, lowest byte first. 0x18111100 becomes 00 11 11 18, and
// 0x0F110000 becomes 00 00 11 0F.
TEST_F(ExportedFormsTest, Dar2801CodeFormsSendTheCodeLowestByteFirstAndExpectNoReply) {
  const FeatureFamily& f = FeatureFamilyOf(Family::kDar2801);
  AddDevice(f);
  const unsigned int uid = Register(KT_TYPE_DAR2801);
  ASSERT_NE(uid, 0u);
  EXPECT_EQ(kt_par2801_sendCommand(uid, 0x18111100u), kTransferDone);
  // A plain int first argument selects the index form; index 0 is the single registered device.
  EXPECT_EQ(kt_par2801_sendCommand(0, 0x0F110000u), kTransferDone);
  const auto sets = Received(SimRequest::kSetFeature);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_THAT(sets[0].bytes, ElementsAreArray(Whole(21, {{0, 5}, {2, 0x11}, {3, 0x11}, {4, 0x18}})));
  EXPECT_THAT(sets[1].bytes, ElementsAreArray(Whole(21, {{0, 5}, {3, 0x11}, {4, 0x0F}})));
  // Busy polls only: no reply poll after either send.
  EXPECT_EQ(Received(SimRequest::kGetFeature).size(), 2u);
  EXPECT_TRUE(FakeClock::Sleeps().empty());
}

TEST_F(ExportedFormsTest, UidAndIndexFormsAnswerZeroWhenTheRecordOrTheDeviceIsMissing) {
  uint8_t command[21] = {}, reply[21] = {};
  // The unsigned 10u selects the uid form, and no record has that uid. The int forms that follow
  // find nothing at index 0 or -1.
  EXPECT_EQ(kt_par2801_sendCommand(10u, command, reply, 10, 0), kTransferFailed);  // no record
  EXPECT_EQ(kt_par2801_sendCommand(0, command, reply, 10, 0), kTransferFailed);    // no index 0
  EXPECT_EQ(kt_par2801_sendCommand(-1, 0x1u), kTransferFailed);
  const unsigned int uid = Register(KT_TYPE_DAR2801);  // registered, but no device behind the path
  // The record exists, but opening its path finds no simulated device, so both the 21-byte and the
  // 65-byte forms fail.
  EXPECT_EQ(kt_par2801_sendCommand(uid, command, reply, 10, 0), kTransferFailed);
  uint8_t big[65] = {};
  EXPECT_EQ(kt_par2403_sendCommand(uid, big, big, 10, 0), kTransferFailed);
  EXPECT_EQ(kt_fami_sendCommand(0, command, reply, 10, 0), 0);
}

TEST_F(ExportedFormsTest, UidFormsReachTheDeviceOfTheRecord) {
  const FeatureFamily& f = FeatureFamilyOf(Family::kPar2403);
  AddDevice(f);
  const unsigned int uid = Register(KT_TYPE_PAR2403_SINGLE);
  uint8_t command[65] = {0, 0x05, 0x01};
  uint8_t reply[65] = {};
  // The 1000 ms delay costs nothing, because the fake clock only adds it to a counter.
  EXPECT_EQ(kt_par2403_sendCommand(uid, command, reply, 1000, 0), kTransferDone);
  EXPECT_EQ(reply[2], 0x5A);
  const auto sets = Received(SimRequest::kSetFeature);
  ASSERT_EQ(sets.size(), 1u);
  // PAR 2403's check byte at offset 64: 0x05 ^ 0x01 = 0x04.
  EXPECT_EQ(sets[0].bytes[64], 0x05 ^ 0x01);
}

TEST_F(ExportedFormsTest, HandleFormsWorkWithTheRegistrysOpenerAndRefuseUnknownHandles) {
  const FeatureFamily& f = FeatureFamilyOf(Family::kAit);
  AddDevice(f);
  const DeviceOpener opener = DefaultDeviceOpener();
  ASSERT_NE(opener.open, nullptr);
  // Opens kPath through the registry's default opener, giving a handle the handle forms accept.
  KT_HANDLE h = opener.open(kPath.c_str());
  ASSERT_NE(h, nullptr);
  uint8_t command[9] = {0, 0x02, 0x1C, 0x00, 0x01};
  uint8_t reply[9] = {};
  EXPECT_EQ(kt_ait_sendCommand(h, command, reply, 8, 0), kTransferDone);
  // The handle form prepares the command in the caller's buffer, so the AIT check byte 0x1F is
  // written back into command[8].
  EXPECT_EQ(command[8], 0x1F);
  opener.close(h);
  EXPECT_EQ(kt_ait_sendCommand(nullptr, command, reply, 8, 0), kTransferFailed);
#if !defined(_WIN32)
  int not_a_handle = 0;
  // A pointer that was never returned by the opener is refused, just as null is.
  EXPECT_EQ(kt_ait_sendCommand(&not_a_handle, command, reply, 8, 0), kTransferFailed);
#endif
  // Only the transfer on the valid handle reached the device.
  EXPECT_EQ(Received(SimRequest::kSetFeature).size(), 1u);
}

// --- Report I/O ----------------------------------------------------------------------------------

class ReportIoTest : public TransportTest {
 protected:
  // Input and output reports of 8 bytes with no feature report, which suits the write-then-read
  // protocols.
  SimDevice& AddReplyTable(sim::ReplyTableConfig config) {
    SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, 8, 8, 0};
    device_ = &backend_.Add(spec, std::make_unique<sim::ReplyTableFirmware>(std::move(config)));
    return *device_;
  }
  // A rule that matches a request arriving as an output report. A nullopt reply means the request
  // is accepted and never answered.
  static sim::ReplyRule Output(Bytes request, std::optional<Bytes> reply) {
    sim::ReplyRule r;
    r.via = sim::ReplyRule::Via::kOutput;
    r.request = std::move(request);
    r.reply = std::move(reply);
    return r;
  }
};

TEST_F(ReportIoTest, MuchipWritesTheCommandAndReadsTheReply) {
  sim::ReplyTableConfig config;
  config.rules.push_back(Output({1, 0x03}, Bytes{1, 0x03, 7, 1, 2, 0x22, 0x33, 0x44}));
  AddReplyTable(config);
  KT_HANDLE h = OpenDeviceHandle(kPath.c_str(), HidOpenMode::kReadWrite);
  ASSERT_NE(h, nullptr);
  uint8_t command[8] = {1, 0x03};
  uint8_t reply[8] = {};
  // An 8-byte command followed by an 8-byte read. The reply table answers the first write, so
  // there is no resend.
  EXPECT_EQ(kt_muchip_sendCommand(h, command, 8, reply, 8, 1), 1);
  CloseDeviceHandle(h);
  EXPECT_THAT(reply, ElementsAreArray({1, 0x03, 7, 1, 2, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Received(SimRequest::kWrite).size(), 1u);
  EXPECT_TRUE(device_->Errors().empty());
}

// The only rule accepts any request and never answers, so every resend goes unanswered.
TEST_F(ReportIoTest, MuchipResendsMarkedAsARepeatElevenTimesAtMostWhenNoReplyComes) {
  sim::ReplyTableConfig config;
  config.rules.push_back(Output({1}, std::nullopt));  // accepts every command, never answers
  AddReplyTable(config);
  KT_HANDLE h = OpenDeviceHandle(kPath.c_str(), HidOpenMode::kReadWrite);
  ASSERT_NE(h, nullptr);
  uint8_t command[8] = {1, 0x00};
  uint8_t reply[8] = {};
  // The call still returns 1 after its retries run out.
  EXPECT_EQ(kt_muchip_sendCommand(h, command, 8, reply, 8, 1), 1);
  CloseDeviceHandle(h);
  const auto writes = Received(SimRequest::kWrite);
  // The original write plus 11 resends. Each resend sets byte 1 to 0x01, while the first keeps the
  // caller's 0x00.
  ASSERT_EQ(writes.size(), 12u);
  EXPECT_EQ(writes[0].bytes[1], 0x00);
  for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_EQ(writes[i].bytes[1], 0x01);
}

TEST_F(ReportIoTest, FamiWritesThirtyTwoBytesAndReadsUnlessSendOnly) {
  SimDeviceSpec spec;
  spec.path = kPath;
  spec.caps = {1, 0xFF00, 32, 32, 0};
  sim::ReplyTableConfig config;
  config.rules.push_back(Output({0x05, 0xAA}, Bytes(32, 0x42)));
  device_ = &backend_.Add(spec, std::make_unique<sim::ReplyTableFirmware>(config));
  // This fixture does not reset the registry itself, so the test does it here and undoes it at the
  // end, where the settle time goes back to 50.
  ResetRegistryForTesting();
  SetRegistrationSettleMs(0);
  KT_ITEM_DEF r{};
  r.type = KT_TYPE_SERIAL_KEYBOARD_RX;
  CopyTruncated(r.path, kPath);
  ASSERT_NE(RegisterDevice(r), 0u);

  uint8_t command[32] = {0x05, 0xAA};
  uint8_t reply[32] = {};
  // Index 0 is the record just registered. The 5 passed here is the one 5 ms sleep recorded
  // between the write and the read.
  EXPECT_EQ(kt_fami_sendCommand(0, command, reply, 5, 0), 1);
  EXPECT_EQ(reply[31], 0x42);
  EXPECT_EQ(FakeClock::Sleeps(), std::vector<uint32_t>{5});
  uint8_t untouched[32] = {};
  // Send-only writes the command and skips the read, so the reply buffer stays zero.
  EXPECT_EQ(kt_fami_sendCommand(0, command, untouched, 5, kSendOnly), 1);
  EXPECT_EQ(untouched[31], 0);
  EXPECT_EQ(Received(SimRequest::kWrite).size(), 2u);
  EXPECT_TRUE(device_->Errors().empty());
  ResetRegistryForTesting();
  SetRegistrationSettleMs(50);
}

}  // namespace
}  // namespace kt::device
