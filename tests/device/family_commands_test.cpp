// The command sets of the feature-report and report-I/O families: every builder against the bytes the
// devices expect, and the sequences and memory cache of the operations against a scripted device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "core/library_state.h"
#include "device/families/ait_commands.h"
#include "device/families/dar2801_commands.h"
#include "device/families/memory_cache.h"
#include "device/families/muchip_commands.h"
#include "device/families/par2403_commands.h"
#include "device/registry.h"
#include "device/sim/sim_backend.h"
#include "device/transport.h"
#include "device/transport_fixture.h"

namespace kt::device {
namespace {

using sim::SimRequest;
using ::testing::ElementsAreArray;

// Copies any iterable builder result into a Bytes vector, so that fixed-size array results and
// vector results can all be compared the same way with ElementsAreArray.
template <typename C>
Bytes B(const C& c) {
  return Bytes(std::begin(c), std::end(c));
}
// A report of `length` bytes: byte 0 = `id`, then `bytes` from byte 1, the rest zero.
Bytes R(std::size_t length, uint8_t id, std::initializer_list<uint8_t> bytes) {
  // The report is zero-filled first, so trailing bytes that a case leaves out compare as zero. For
  // example, R(9, 0, {0x03, 2, 32}) gives 00 03 02 20 00 00 00 00 00. The initializer list must
  // fit in length - 1 bytes.
  Bytes r(length, 0);
  r[0] = id;
  std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
  return r;
}
// AIT reports are 9 bytes with id 0. The feature tests open their AIT devices with the same
// length.
Bytes Ait(std::initializer_list<uint8_t> b) { return R(9, 0, b); }
// DAR2801 reports are 21 bytes and always carry report id 5 in byte 0.
Bytes Dar(std::initializer_list<uint8_t> b) { return R(21, 5, b); }
// PAR2403 reports are 65 bytes with id 0, so byte 64 is the last one and holds the check byte in
// the framed-command test.
Bytes Par(std::initializer_list<uint8_t> b) { return R(65, 0, b); }

// One row of the builder table. The name is streamed into the failure message, so a mismatch
// points to its builder.
struct BuilderCase {
  const char* name;
  Bytes built;
  Bytes expected;
};

TEST(FamilyCommands, BuildersProduceTheBytesEachFamilyExpects) {
  // The three-byte payload for MemoryWritePiece. The expected report carries these bytes right
  // after the offset and count.
  const uint8_t piece[3] = {1, 2, 3};
  // Multi-byte addresses and lengths are expected low byte first. MemoryRead(0x1234) gives 34 12,
  // and MemoryCommit(0x0180, 128) gives 80 01 followed by 128 0. The AIT state and temp-dpi
  // commands end with the XOR of their payload bytes and tag. For DeviceState(0x13, 0x05), the tag
  // is 0xE0 | (0x13 & 0x0F) = 0xE3, and the check byte is 0x05 ^ 0xE3. The muchip builders that
  // take a length return Bytes directly, at the report size they are given.
  const BuilderCase cases[] = {
      {"ait identify", B(ait::Identify()), Ait({})},
      {"ait status", B(ait::Status()), Ait({0, 0, 0, 1})},
      {"ait unlock", B(ait::Unlock()), Ait({0x00, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12})},
      // Counter 0x13 tags the command with its low four bits.
      {"ait state", B(ait::DeviceState(0x13, 0x05)), Ait({0x06, 0xE3, 0x05, 0x00, 0x05 ^ 0xE3})},
      {"ait temp dpi", B(ait::TempDpi(0x10, 0x20)), Ait({0x06, 0xD0, 0x10, 0x20, 0x10 ^ 0x20 ^ 0xD0})},
      {"ait rf mode 1", B(ait::RfTest(1, 200)), Ait({0x03, 2, 32})},
      {"ait rf mode 2", B(ait::RfTest(2, 128)), Ait({0x03, 4, 128})},
      {"ait rf other", B(ait::RfTest(0, 5)), Ait({0x03, 3, 5})},
      {"ait pairing prepare", B(ait::PairingPrepare()), Ait({0x05, 0x00, 0x0C, 0x12, 0xE7})},
      {"ait pairing 30 s", B(ait::PairingStart(30)), Ait({0x01, 234, 0x13})},
      {"ait pairing capped", B(ait::PairingStart(60)), Ait({0x01, 255, 0x13})},
      {"ait memory open", B(ait::MemoryOpen()), Ait({0x04, 0x02, 0x13})},
      {"ait memory close", B(ait::MemoryClose()), Ait({0x04, 0x02, 0x11})},
      {"ait memory write", B(ait::MemoryWriteByte(0x10, 0xAB)), Ait({0x04, 0x01, 0x10, 0xAB})},
      {"ait memory read", B(ait::MemoryRead(0x07)), Ait({0x04, 0x00, 0x07})},
      {"dar identify", B(dar2801::Identify()), Dar({})},
      {"dar host slot query", B(dar2801::HostSlotQuery()), Dar({0, 0, 0x10, 0x0F})},
      {"dar text query", B(dar2801::TextQuery()), Dar({0, 0, 0x10, 0x10})},
      {"dar model name query", B(dar2801::ModelNameQuery()), Dar({0, 0, 0x10, 0x10, 0x02})},
      {"dar led", B(dar2801::LedFlash(1, 2)), Dar({0, 0, 0x10, 0x0E, 1, 2})},
      {"dar state", B(dar2801::DeviceState(3)), Dar({0, 0, 0x11, 0x0F, 3})},
      {"dar host slot", B(dar2801::HostSlot(2)), Dar({0, 0, 0x11, 0x12, 2})},
      {"dar temp dpi", B(dar2801::TempDpi(7, 9)), Dar({0, 0, 0x11, 0x15, 0x01, 0x00, 7, 9})},
      {"dar code", B(dar2801::Code(0x18111100u)), Dar({0x00, 0x11, 0x11, 0x18})},
      {"dar memory read", B(dar2801::MemoryRead(0x1234)), Dar({0x63, 0x01, 0x34, 0x12})},
      {"dar memory piece", B(dar2801::MemoryWritePiece(16, piece)), Dar({0x63, 0x02, 16, 3, 1, 2, 3})},
      {"dar memory commit", B(dar2801::MemoryCommit(0x0180, 128)), Dar({0x63, 0x03, 0x80, 0x01, 128, 0})},
      {"par begin", B(par2403::Begin()), Par({0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x12})},
      {"par end", B(par2403::End()), Par({0x00, 0x0C, 0x12, 0x03, 0x05, 0x12})},
      {"par pairing", B(par2403::Pairing(30)), Par({0x01, 30})},
      {"par remove tx", B(par2403::RemoveTransmitter(3)), Par({0x06, 0x01, 3})},
      {"par rf test", B(par2403::RfTest(2, 40)), Par({0x07, 2, 40})},
      {"par memory read", B(par2403::MemoryRead(0x0140)), Par({0x09, 0x00, 0x40, 0x01})},
      {"par information", B(par2403::Information(2)), Par({0x05, 2})},
      {"muchip identify", muchip::Identify(8), R(8, 1, {0x00})},
      {"muchip version", muchip::Version(33), R(33, 1, {0x03})},
      {"muchip revision", muchip::Revision(8), R(8, 1, {0x01})},
      {"muchip pairing", B(muchip::Pairing()), R(8, 1, {0x07, 0xFA, 0xFA})},
      {"mosart pairing", B(mosart::Pairing()), R(9, 0, {0x00, 0x04, 0x3C})},
  };
  // EXPECT keeps running after a failure, so every mismatching case is reported in one run, each
  // labelled by its name.
  for (const BuilderCase& c : cases) EXPECT_THAT(c.built, ElementsAreArray(c.expected)) << c.name;
}

TEST(FamilyCommands, ParsersCheckTheirSignatureAndLength) {
  // The identify reply is expected to hold the signature 0x51 0x5A, then revision, info byte, and
  // build. Three firmware bytes follow, read most significant first: 1, 2, 3 becomes 0x010203.
  const Bytes identify = Ait({0x51, 0x5A, 41, 0x07, 3, 1, 2, 3});
  const auto id = ait::ParseIdentify(identify);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->revision, 41);
  EXPECT_EQ(id->infoByte, 7);
  EXPECT_EQ(id->build, 3);
  EXPECT_EQ(id->firmwareVersion, 0x010203u);
  // A wrong second signature byte rejects the whole reply.
  EXPECT_FALSE(ait::ParseIdentify(Ait({0x51, 0x5B})));
  EXPECT_FALSE(ait::ParseIdentify(Bytes{0, 0x51, 0x5A}));  // short: never read past the end

  // The status signature is 0x49 0x52. The third byte 0xFE is expected to yield level 2, and the
  // fourth byte is the model id.
  const auto status = ait::ParseStatus(Ait({0x49, 0x52, 0xFE, 17}));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->level, 2);
  EXPECT_EQ(status->modelId, 17);
  // Levels 0, 2 and 3 map to 90, 30 and 2 percent. Level 1 gives no percentage at all.
  EXPECT_EQ(ait::BatteryPercent(0), 90);
  EXPECT_EQ(ait::BatteryPercent(1), std::nullopt);
  EXPECT_EQ(ait::BatteryPercent(2), 30);
  EXPECT_EQ(ait::BatteryPercent(3), 2);

  // The DAR battery reply carries the signature 0x51 0x42 at bytes 1 and 2. The voltage is read
  // from byte 8, where 150 must come out as 3.0 V. Byte 10 holds the percentage and byte 17 the pc
  // info.
  Bytes qb = Dar({0x51, 0x42});
  qb[8] = 150;  // 3.0 V
  qb[10] = 77;
  qb[17] = 4;
  const auto battery = dar2801::ParseBattery(qb);
  ASSERT_TRUE(battery);
  EXPECT_FLOAT_EQ(battery->voltage, 3.0f);
  EXPECT_EQ(battery->percent, 77);
  EXPECT_EQ(battery->pcInfo, 4);
  // The same battery-shaped reply is expected to count as "host slot unsupported", while a reply
  // starting 0x00 0x02 is not.
  EXPECT_TRUE(dar2801::HostSlotUnsupported(qb));
  EXPECT_FALSE(dar2801::HostSlotUnsupported(Dar({0x00, 0x02})));

  // Only the identify reply's first payload byte differs between these two cases: 0x31 is accepted
  // and 0x02 is not.
  EXPECT_TRUE(muchip::IsIdentifyReply(R(8, 1, {0x31})));
  EXPECT_FALSE(muchip::IsIdentifyReply(R(8, 1, {0x02})));
  // After the 0x03 marker come the build, then the version read most significant first (1, 2 gives
  // 0x0102), then three more bytes. Changing only the last of those three bytes makes the parse
  // fail.
  const auto version = muchip::ParseMuchipVersion(R(8, 1, {0x03, 9, 1, 2, 0x22, 0x33, 0x44}));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->build, 9);
  EXPECT_EQ(version->version, 0x0102u);
  EXPECT_FALSE(muchip::ParseMuchipVersion(R(8, 1, {0x03, 9, 1, 2, 0x22, 0x33, 0x45})));
}

// --- Memory cache --------------------------------------------------------------------------------

TEST(MemoryCacheTest, OnlyAddressesFromOneHundredOnAreAnsweredFromTheImage) {
  // The image and validity buffers are zero-initialised, so every address starts as unknown. The
  // cache only points into these vectors, which must outlive it.
  std::vector<uint8_t> image(MemoryCache::kSize), valid(MemoryCache::kSize);
  MemoryCache cache(image.data(), valid.data());
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  uint8_t out[6] = {};
  cache.StoreRead(96, bytes, 6);  // 96..101: only 100 and 101 become known
  // A range that includes any address below 100 is never answered, even though 100 and 101 are
  // known.
  EXPECT_FALSE(cache.TryRead(96, out, 6));
  EXPECT_FALSE(cache.TryRead(99, out, 2));
  // StoreRead started at 96, so address 100 holds bytes[4] = 5 and address 101 holds bytes[5] = 6.
  ASSERT_TRUE(cache.TryRead(100, out, 2));
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 6);
  EXPECT_FALSE(cache.TryRead(100, out, 3));  // 102 never read
  // A write makes its bytes unknown until they are read back.
  cache.StoreWrite(101, bytes, 1);
  // Address 101 became unknown through the write, so a two-byte read from 100 misses as a whole.
  EXPECT_FALSE(cache.TryRead(100, out, 2));
  // The image ends at 16383; nothing past it is answered or stored.
  cache.StoreRead(MemoryCache::kSize - 2, bytes, 6);
  // Only the two bytes that fall inside the image were stored. The last address is kSize - 1.
  EXPECT_TRUE(cache.TryRead(MemoryCache::kSize - 2, out, 2));
  EXPECT_FALSE(cache.TryRead(MemoryCache::kSize - 2, out, 3));
  // A record without buffers caches nothing.
  MemoryCache none(nullptr, nullptr);
  none.StoreRead(200, bytes, 6);
  EXPECT_FALSE(none.TryRead(200, out, 6));
}

// --- Operations against a scripted device --------------------------------------------------------

const WString kPath = KT_TEXT("\\\\?\\hid#vid_1234&pid_5678&col02#7&1a2b3c&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}");

// Each test builds a simulated HID device, opens a query handle on it, and checks the feature
// reports the family operations send to it.
class FamilyOpsTest : public ::testing::Test {
 protected:
  // Sleeps go to a fake clock, so delays are recorded rather than waited out. The registry and
  // library state are cleared so that uids and counters do not carry over between tests. A zero
  // settle delay keeps registration immediate.
  FamilyOpsTest() {
    FakeClock::Reset();
    previous_clock_ = SetTransportClock(TransportClock{&FakeClock::Sleep, &FakeClock::Now});
    ResetRegistryForTesting();
    lib::ResetLibraryStateForTesting();
    SetRegistrationSettleMs(0);
  }
  // The destructor body runs before the members are destroyed, so the handle is closed while the
  // simulated backend is still installed. The settle delay and the clock are then put back for
  // other tests.
  ~FamilyOpsTest() override {
    CloseDeviceHandle(handle_);
    ResetRegistryForTesting();
    SetRegistrationSettleMs(50);
    SetTransportClock(previous_clock_);
  }
  // A device answering every read with `idle`.
  void AddDevice(uint16_t featureLength, Bytes idle) {
    // featureLength fills the last capability field. It must match the family's report size for
    // the builders' reports to fit.
    sim::SimDeviceSpec spec;
    spec.path = kPath;
    spec.caps = {1, 0xFF00, 8, 8, featureLength};
    auto fw = std::make_unique<ScriptedFirmware>();
    fw->idle = std::move(idle);
    // The backend takes ownership of the firmware. firmware_ stays usable only as long as backend_
    // lives, so tests can script its reads and strings after the device is added.
    firmware_ = fw.get();
    device_ = &backend_.Add(spec, std::move(fw));
    handle_ = OpenDeviceHandle(kPath.c_str(), HidOpenMode::kQuery);
    ASSERT_NE(handle_, nullptr);
  }
  // Builds a registry record with the shared path and optional work buffers, and returns the uid
  // that RegisterDevice assigns. The PAR remove test expects that uid to be nonzero.
  unsigned int Register(int type, void* wb1 = nullptr, void* wb2 = nullptr) {
    KT_ITEM_DEF r{};
    r.type = type;
    CopyTruncated(r.path, kPath);
    r.workBuffer1 = wb1;
    r.workBuffer2 = wb2;
    return RegisterDevice(r);
  }
  // Bytes [from, to] of every feature report the device received.
  std::vector<Bytes> Sent(std::size_t from, std::size_t to) {
    // Slices the inclusive range [from, to] from each report, in the order the device received
    // them. Every report must be at least to + 1 bytes long. from = 1 skips the report id.
    std::vector<Bytes> out;
    for (const sim::SimReport& r : device_->Received(SimRequest::kSetFeature))
      out.emplace_back(r.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       r.bytes.begin() + static_cast<std::ptrdiff_t>(to + 1));
    return out;
  }

  sim::SimBackend backend_;
  // Declared after backend_, so it is constructed after the backend and destroyed before it. The
  // backend stays valid for as long as it is installed.
  sim::ScopedHidBackend installed_{backend_};
  TransportClock previous_clock_{};
  ScriptedFirmware* firmware_ = nullptr;
  sim::SimDevice* device_ = nullptr;
  KT_HANDLE handle_ = nullptr;
};

TEST_F(FamilyOpsTest, AitMemoryWriteUnlocksBeforeEveryCommandAndClosesTheWindow) {
  // The idle reply is a blank report, which the write is expected to accept as not busy.
  AddDevice(9, Ait({}));
  uint8_t data[2] = {0xAA, 0xBB};
  EXPECT_EQ(ait::WriteMemory(handle_, 0xFF, data, 2, nullptr, nullptr), 1);
  EXPECT_THAT(Sent(1, 4), ElementsAreArray(std::vector<Bytes>{
                              {0x00, 0x12, 0x12, 0x12}, {0x04, 0x02, 0x13, 0x00},
                              {0x00, 0x12, 0x12, 0x12}, {0x04, 0x01, 0xFF, 0xAA},
                              {0x00, 0x12, 0x12, 0x12}, {0x04, 0x01, 0x00, 0xBB},  // the address wraps in a byte
                              {0x00, 0x12, 0x12, 0x12}, {0x04, 0x02, 0x11, 0x00}}));
  // Each command carries its check byte.
  EXPECT_EQ(device_->Received(SimRequest::kSetFeature)[3].bytes[8], 0x04 ^ 0x01 ^ 0xFF ^ 0xAA);
  // 8 ms after the unlocks and the window commands, 30 ms after each byte.
  EXPECT_EQ(FakeClock::Sleeps(), (std::vector<uint32_t>{8, 8, 8, 30, 8, 30, 8, 8}));
}

// Only bytes 1 to 7 of each reply are data. Ten bytes take two reads, at 0x20 and at 0x20 + 7 =
// 0x27, and only the first three bytes of the second reply are copied. Each read and window
// command is preceded by an unlock, which gives eight reports in total.
TEST_F(FamilyOpsTest, AitMemoryReadTakesSevenBytesPerReplyAndStopsAtTheLength) {
  AddDevice(9, Ait({0x00, 1, 2, 3, 4, 5, 6, 7}));
  uint8_t data[10] = {};
  EXPECT_EQ(ait::ReadMemory(handle_, 0x20, data, 10, nullptr, nullptr), 1);
  EXPECT_THAT(data, ElementsAreArray({1, 2, 3, 4, 5, 6, 7, 1, 2, 3}));
  const std::vector<Bytes> sent = Sent(1, 3);
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[3], (Bytes{0x04, 0x00, 0x20}));
  EXPECT_EQ(sent[5], (Bytes{0x04, 0x00, 0x27}));
  EXPECT_EQ(sent[7], (Bytes{0x04, 0x02, 0x11}));
}

// A reply whose first payload byte is 0x80 counts as busy. The read returns 0 and the caller's
// buffer keeps its old contents.
TEST_F(FamilyOpsTest, AitMemoryReadOfABusyDeviceFailsInsteadOfCopyingAStaleReply) {
  AddDevice(9, Ait({0x80}));
  uint8_t data[3] = {9, 9, 9};
  EXPECT_EQ(ait::ReadMemory(handle_, 0x20, data, 3, nullptr, nullptr), 0);
  EXPECT_THAT(data, ElementsAreArray({9, 9, 9}));
}

// SetDeviceState is expected to take the next counter values, before + 1 and before + 2. Only the
// low four bits reach the tag, so a counter of 0x0F would give 0xE0 after incrementing. The odd
// entries in sent are the state commands.
TEST_F(FamilyOpsTest, AitStateCommandsCarryTheNextCounterValue) {
  AddDevice(9, Ait({}));
  const unsigned int uid = Register(KT_TYPE_AIT_RX);
  const uint8_t before = ait::NextStateCounter();
  EXPECT_EQ(ait::SetDeviceState(uid, 1), 1);
  EXPECT_EQ(ait::SetDeviceState(uid, 1), 1);
  const std::vector<Bytes> sent = Sent(1, 5);
  ASSERT_EQ(sent.size(), 4u);
  const uint8_t t1 = static_cast<uint8_t>(0xE0 | ((before + 1) & 0x0F));
  const uint8_t t2 = static_cast<uint8_t>(0xE0 | ((before + 2) & 0x0F));
  EXPECT_EQ(sent[1], (Bytes{0x06, t1, 1, 0, static_cast<uint8_t>(1 ^ t1)}));
  EXPECT_EQ(sent[3], (Bytes{0x06, t2, 1, 0, static_cast<uint8_t>(1 ^ t2)}));
  EXPECT_EQ(kt_ait_set_temp_dpi(uid, 3, 4), 1);
  // An unknown uid fails with 0 before anything is sent.
  EXPECT_EQ(kt_ait_set_temp_dpi(uid + 10, 3, 4), 0);  // no such record
}

TEST_F(FamilyOpsTest, AitRefreshUpdatesTheListedRecordFromIdentifyAndStatus) {
  AddDevice(9, Ait({}));
  // Reads are served in script order: a blank reply, the identify reply, another blank, then the
  // status reply. Status byte 0x02 is expected to give a voltage of 2.0 and a level of 30 in the
  // record.
  firmware_->reads = {Ait({}), Ait({0x51, 0x5A, 41, 0x07, 3, 1, 2, 3}), Ait({}), Ait({0x49, 0x52, 0x02, 17})};
  const unsigned int uid = Register(KT_TYPE_AIT_RX);
  EXPECT_EQ(ait::RefreshInfo(uid), 1);
  KT_ITEM_DEF r{};
  ASSERT_TRUE(CopyRecordByUid(uid, r));
  EXPECT_EQ(r.infoByte, 7);
  EXPECT_EQ(r.firmwareVersion, 0x010203u);
  EXPECT_EQ(r.firmwareBuild, 3u);
  EXPECT_FLOAT_EQ(r.batteryVoltage, 2.0f);
  EXPECT_EQ(r.batteryLevel, 30);
  EXPECT_EQ(r.modelId, 17);
}

TEST_F(FamilyOpsTest, Dar2801MemoryIsReadFromTheCacheOnlyAboveAddressNinetyNine) {
  Bytes reply = Dar({});
  // Bytes 3 to 20 are set to their own index. Each reply therefore carries 18 data bytes, starting
  // with the value 3.
  for (int i = 3; i < 21; ++i) reply[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  AddDevice(21, reply);
  std::vector<uint8_t> wb1(MemoryCache::kSize), wb2(MemoryCache::kSize);
  uint8_t data[20] = {};
  // 100..119 in two chunks (18 + 2); both reach the device the first time.
  EXPECT_EQ(dar2801::ReadMemory(handle_, 100, data, 20, wb1.data(), wb2.data()), 1);
  EXPECT_EQ(data[0], 3);
  EXPECT_EQ(data[17], 20);
  EXPECT_EQ(data[18], 3);
  EXPECT_THAT(Sent(1, 4), ElementsAreArray(std::vector<Bytes>{{0x63, 0x01, 100, 0}, {0x63, 0x01, 118, 0}}));
  // Again: all from the image.
  EXPECT_EQ(dar2801::ReadMemory(handle_, 100, data, 20, wb1.data(), wb2.data()), 1);
  // No new request is sent, so all 20 bytes came from the image that the first read filled.
  EXPECT_EQ(Sent(1, 4).size(), 2u);
  // 90..107 touches addresses below 100: from the device.
  EXPECT_EQ(dar2801::ReadMemory(handle_, 90, data, 18, wb1.data(), wb2.data()), 1);
  EXPECT_EQ(Sent(1, 4).size(), 3u);
  // A write invalidates what it covers.
  uint8_t one[1] = {0x55};
  EXPECT_EQ(dar2801::WriteMemory(handle_, 105, one, 1, wb1.data(), wb2.data()), 1);
  // The write sends reports of its own, so the count is taken after it. The read that follows must
  // then add exactly one request, because byte 105 is no longer known.
  const std::size_t afterWrite = Sent(1, 4).size();
  EXPECT_EQ(dar2801::ReadMemory(handle_, 100, data, 18, wb1.data(), wb2.data()), 1);
  EXPECT_EQ(Sent(1, 4).size(), afterWrite + 1);
}

TEST_F(FamilyOpsTest, Dar2801MemoryWriteSendsSixteenBytePiecesAndACommitPerBlock) {
  AddDevice(21, Dar({}));
  // Bytes set to their own index let each piece be checked by its first two data bytes.
  std::vector<uint8_t> data(130);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(dar2801::WriteMemory(handle_, 0x0200, data.data(), 130, nullptr, nullptr), 1);
  const std::vector<Bytes> sent = Sent(1, 6);
  // Block 1: 8 pieces of 16 and a commit of 128; block 2: one piece of 2 and a commit of 2.
  ASSERT_EQ(sent.size(), 8u + 1u + 1u + 1u);
  EXPECT_EQ(sent[0], (Bytes{0x63, 0x02, 0, 16, 0, 1}));
  EXPECT_EQ(sent[7], (Bytes{0x63, 0x02, 112, 16, 112, 113}));
  EXPECT_EQ(sent[8], (Bytes{0x63, 0x03, 0x00, 0x02, 128, 0}));
  EXPECT_EQ(sent[9], (Bytes{0x63, 0x02, 0, 2, 128, 129}));
  EXPECT_EQ(sent[10], (Bytes{0x63, 0x03, 0x80, 0x02, 2, 0}));
}

TEST_F(FamilyOpsTest, Dar2801SetCommandsAreSendOnly) {
  AddDevice(21, Dar({}));
  const unsigned int uid = Register(KT_TYPE_DAR2801);
  EXPECT_EQ(dar2801::SetDeviceState(uid, 2), 1);
  EXPECT_EQ(dar2801::SetPCIndex(uid, 1), 1);
  EXPECT_EQ(dar2801::LedFlashOn(uid, 5, 6), 1);
  EXPECT_EQ(kt_par2801_set_temp_dpi(uid, 7, 8), 1);
  // TempDpi is expected to put 0x01 0x00 ahead of its two values.
  EXPECT_THAT(Sent(1, 8), ElementsAreArray(std::vector<Bytes>{{0, 0, 0x11, 0x0F, 2, 0, 0, 0},
                                                              {0, 0, 0x11, 0x12, 1, 0, 0, 0},
                                                              {0, 0, 0x10, 0x0E, 5, 6, 0, 0},
                                                              {0, 0, 0x11, 0x15, 1, 0, 7, 8}}));
  // Only the busy polls read; no reply is waited for.
  EXPECT_EQ(device_->Received(SimRequest::kGetFeature).size(), 4u);
}

TEST_F(FamilyOpsTest, Par2403ChangesAreFramedByBeginAndEnd) {
  AddDevice(65, Par({}));
  // The change is sent as three reports: Begin, then the command, then End. End differs from Begin
  // only in its final byte.
  EXPECT_EQ(par2403::SetRfTestMode(handle_, 2, 40), kTransferDone);
  const std::vector<Bytes> sent = Sent(1, 7);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (Bytes{0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x12}));
  EXPECT_EQ(sent[1], (Bytes{0x07, 2, 40, 0, 0, 0, 0}));
  EXPECT_EQ(sent[2], (Bytes{0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x00}));
  // Byte 64 is the last byte of the 65-byte report, and it holds the XOR of the command's payload.
  EXPECT_EQ(device_->Received(SimRequest::kSetFeature)[1].bytes[64], 0x07 ^ 2 ^ 40);
}

TEST_F(FamilyOpsTest, Par2403RemoveTxNamesTheTransmitterSlotOfTheLogicRecord) {
  AddDevice(65, Par({}));
  KT_ITEM_DEF r{};
  r.type = KT_TYPE_PAR2403_RX;
  CopyTruncated(r.path, kPath);
  // Only slot 2 is marked paired. The logic record uid + 2 then refers to that slot.
  r.txTable[2].paired = 1;
  const unsigned int uid = RegisterDevice(r);
  ASSERT_NE(uid, 0u);
  // Begin and End frame the removal, so the command itself is the middle report, naming slot 2.
  EXPECT_EQ(par2403::RemoveTx(uid + 2), 1);
  const std::vector<Bytes> sent = Sent(1, 3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], (Bytes{0x06, 0x01, 2}));
}

TEST_F(FamilyOpsTest, Par2403InformationHandsBackThirtyTwoBytes) {
  Bytes reply = Par({});
  // Reply bytes 2 to 33 are set to their own index. info[0] is therefore 2 and info[31] is 33:
  // exactly 32 bytes are copied, starting at byte 2.
  for (std::size_t i = 2; i < 34; ++i) reply[i] = static_cast<uint8_t>(i);
  AddDevice(65, reply);
  uint8_t info[par2403::kInformationLength] = {};
  EXPECT_EQ(par2403::ReadInformation(handle_, 1, info), kTransferDone);
  EXPECT_EQ(info[0], 2);
  EXPECT_EQ(info[31], 33);
}

TEST_F(FamilyOpsTest, MosartPairsOnlyWhenItsStringIsReadable) {
  AddDevice(9, Ait({}));
  // With no string at the pairing index, nothing is sent and the call returns 0.
  EXPECT_EQ(mosart::StartPairing(handle_, 30, 0), 0);
  EXPECT_TRUE(device_->Received(SimRequest::kSetFeature).empty());
  firmware_->strings[mosart::kPairingStringIndex] = Bytes{0x32, 0x00, 0x33, 0x00, 0, 0};
  EXPECT_EQ(mosart::StartPairing(handle_, 30, 0), 1);
  // Sent(0, 8) includes the report id byte, so the single report is compared in full against the
  // pairing builder's bytes.
  EXPECT_THAT(Sent(0, 8), ElementsAreArray(std::vector<Bytes>{R(9, 0, {0x00, 0x04, 0x3C})}));
}

}  // namespace
}  // namespace kt::device
