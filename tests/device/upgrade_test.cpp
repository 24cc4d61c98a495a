// Firmware upgrades of DAR 2801 devices against a simulated loader: compatibility messages, the
// confirmation, the block protocol with its bounds, progress events; the thread frame, the PAR 2403
// transmitter rule, the gaming transmitter file header; and the report interval of type 13.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numeric>
#include <vector>

#include "core/library_state.h"
#include "device/families/dar2801_commands.h"
#include "device/firmware/firmware_image.h"
#include "device/firmware/upgrade.h"
#include "device/registry.h"
#include "device/sim/families/dar2801_loader_firmware.h"
#include "device/sim/sim_backend.h"
#include "device/transport.h"
#include "platform/key_state.h"
#include "platform/question_box.h"
#include "support/test_seams.h"

namespace kt::firmware {
namespace {

using Bytes = std::vector<uint8_t>;

// The event callback is a plain function with no context, so events go to one process-wide log.
// Only progress events are kept, under a mutex, because upgrades can report from their own thread.
struct ProgressLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<KT_PROGRESS_DEF> seen;
  static ProgressLog& Get() {
    static ProgressLog l;
    return l;
  }
  static void Callback(KT_CALLBACK_EVENT ev) {
    if (ev.kind != KT_EVENT_LONG_OPERATION_PROGRESS) return;
    ProgressLog& l = Get();
    std::lock_guard<std::mutex> g(l.lock);
    // For this event kind, data points to a KT_PROGRESS_DEF. The log stores a copy of it.
    l.seen.push_back(*static_cast<const KT_PROGRESS_DEF*>(ev.data));
    l.changed.notify_all();
  }
  // Returns a copy taken under the lock, so the test can read it while a worker is still adding
  // events.
  std::vector<KT_PROGRESS_DEF> Snapshot() {
    std::lock_guard<std::mutex> g(lock);
    return seen;
  }
};

// Installs itself as the question box for its lifetime and puts back the previous one when
// destroyed. It records every question in UTF-8 and gives the fixed answer.
class Answer final : public QuestionBox {
 public:
  explicit Answer(bool yes) : yes_(yes), previous_(SetQuestionBox(this)) {}
  ~Answer() override { SetQuestionBox(previous_); }
  bool Ask(WStringView text) override {
    asked.push_back(Utf16ToUtf8(text));
    return yes_;
  }
  std::vector<std::string> asked;

 private:
  bool yes_;
  QuestionBox* previous_;
};

// Fakes the Shift key state for its lifetime, in the same install-and-restore way as Answer.
class Shift final : public KeyState {
 public:
  explicit Shift(bool held) : held_(held), previous_(SetKeyState(this)) {}
  ~Shift() override { SetKeyState(previous_); }
  bool ShiftHeld() override { return held_; }

 private:
  bool held_;
  KeyState* previous_;
};

// A clock whose sleeps return at once and whose time stays at 0, so upgrade polling costs no real
// time.
void NoSleep(uint32_t) {}
uint64_t Now() { return 0; }

// Name tables for the messages: model 7 and 8, sensor 1 and 2. Any other id gets null.
const KT_WCHAR* Models(unsigned int id) { return id == 7 ? KT_TEXT("Seven") : id == 8 ? KT_TEXT("Eight") : nullptr; }
const KT_WCHAR* Sensors(unsigned int i) { return i == 1 ? KT_TEXT("PAW3204UL") : i == 2 ? KT_TEXT("PAW3212") : nullptr; }

// An image with its header block: model, revision, sensor, build, IC class.
Bytes MakeImage(std::size_t size, uint8_t model, uint8_t revision, uint8_t sensor, uint8_t build, uint8_t ic) {
  Bytes img(size);
  for (std::size_t i = 0; i < size; ++i) img[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  const std::size_t s = 100;
  const uint8_t sig[4] = {0x0C, 0x12, 0x03, 0x05};
  std::memcpy(img.data() + s, sig, 4);
  img[s + 4] = model;
  img[s + 5] = revision;
  img[s + 6] = sensor;
  img[s + 12] = ic;
  img[s + 13] = build;
  return img;
}

constexpr const KT_WCHAR* kPath = KT_TEXT("\\\\?\\hid#vid_1234&pid_2801#dar&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");

class UpgradeTest : public ::testing::Test {
 protected:
  // Each seam is swapped and its previous value kept. The destructor waits for upgrade threads
  // before restoring anything, so no background upgrade runs against restored seams.
  UpgradeTest() {
    device::ResetRegistryForTesting();
    lib::ResetLibraryStateForTesting();
    device::SetRegistrationSettleMs(0);
    clock_ = device::SetTransportClock({NoSleep, Now});
    // Makes the registry open devices through the HID layer, which installed_ points at the
    // simulated backend.
    opener_ = device::SetDeviceOpener(device::HidDeviceOpener());
    names_ = SetFirmwareNameTables({Models, Sensors});
    lib::SetEventCallback(ProgressLog::Callback);
    // The log is process-wide, so it is emptied for every test.
    ProgressLog::Get().seen.clear();
  }
  ~UpgradeTest() override {
    WaitForUpgradeThreads();
    lib::ResetLibraryStateForTesting();
    device::ResetRegistryForTesting();
    device::SetRegistrationSettleMs(50);
    device::SetTransportClock(clock_);
    device::SetDeviceOpener(opener_);
    SetFirmwareNameTables(names_);
  }

  // A DAR 2801 device of `type`: model 7 ("Seven"), sensor 2, revision 60 build 3, checksum 0xBEEF.
  unsigned int Add(int type = KT_TYPE_DAR2801, sim::Dar2801LoaderState state = {}) {
    sim::SimDeviceSpec spec;
    spec.path = kPath;
    // A feature length of 21, matching DAR 2801 reports.
    spec.caps = {1, 0xFF02, 0, 0, 21};
    auto fw = std::make_unique<sim::Dar2801LoaderFirmware>(sim::Dar2801Params{}, std::move(state));
    loader_ = fw.get();
    device_ = &backend_.Add(spec, std::move(fw));
    KT_ITEM_DEF r{};
    r.type = type;
    CopyTruncated(r.path, WStringView(kPath));
    CopyTruncated(r.name, Utf8ToUtf16("Desk Mouse"));
    CopyTruncated(r.sensorName, Utf8ToUtf16("PAW3212"));
    r.modelId = 7;
    r.sensorIndex = 2;
    r.revision = 60;
    r.buildNumber = 3;
    r.checksum = 0xBEEF;
    r.ops.opUpgradeFirmwareFile = Dar2801UpgradeFromFile;
    r.ops.opUpgradeFirmwareMemory = Dar2801UpgradeFromMemory;
    r.ops.opReadEEPROM = device::dar2801::ReadMemory;
    r.ops.opWriteEEPROM = device::dar2801::WriteMemory;
    // Two 16384-byte work buffers for the upgrade and memory operations.
    r.workBuffer1 = device::AllocWorkBuffer(16384);
    r.workBuffer2 = device::AllocWorkBuffer(16384);
    return device::RegisterDevice(r);
  }
  int Run(unsigned int uid, const Bytes& image, int silent = 0, int showErrors = 1) {
    return Dar2801UpgradeFromMemory(uid, image.data(), static_cast<int>(image.size()), silent, showErrors);
  }
  // Combines the flags of both records, so a long-operation bit left set in either one is caught.
  uint32_t Flags(unsigned int uid) { return KT_GetDeviceInfoByUinqueID(uid).flags | KT_GetDeviceLogicInfoByUinqueID(uid).flags; }
  std::vector<Bytes> Sent() {
    std::vector<Bytes> out;
    for (const auto& r : device_->Received(sim::SimRequest::kSetFeature)) out.push_back(r.bytes);
    return out;
  }

  sim::SimBackend backend_;
  sim::ScopedHidBackend installed_{backend_};
  sim::SimDevice* device_ = nullptr;
  sim::Dar2801LoaderFirmware* loader_ = nullptr;
  device::TransportClock clock_{};
  device::DeviceOpener opener_{};
  FirmwareNameTables names_{};
};

TEST_F(UpgradeTest, AcceptedImageIsTransferredBlockByBlockAndFinished) {
  const unsigned int uid = Add();
  // Two full blocks plus 100 bytes, so three blocks are written and committed.
  const Bytes image = MakeImage(2 * kBlockLength + 100, 7, 61, 2, 9, 0);
  Answer yes(true);
  test::RecordedMessages messages;
  // 1 means the upgrade finished.
  EXPECT_EQ(Run(uid, image), 1);
  ASSERT_EQ(yes.asked.size(), 1u);
  const uint16_t sum = ParseFirmwareHeader(image).checksum;
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "原本版本:60 build 3 , checksum:BEEF\n檔案版本:61 build 9, checksum:%04X\n\n確認更新嗎?", sum);
  // The question compares the device's revision 60, build 3 and checksum BEEF with the file's
  // revision 61, build 9 and header checksum.
  EXPECT_EQ(yes.asked[0], expected);
  EXPECT_TRUE(messages.texts.empty());

  const sim::Dar2801LoaderState& s = loader_->state();
  EXPECT_EQ(Bytes(s.flash.begin(), s.flash.end()), image);
  EXPECT_EQ(s.commits, 3);
  EXPECT_TRUE(s.finished);
  EXPECT_EQ(s.finishLength, image.size());
  EXPECT_EQ(s.finishChecksum, sum);
  const auto sent = Sent();
  ASSERT_FALSE(sent.empty());
  // The last feature report sent has command byte 0x0D, which finishes the upgrade.
  EXPECT_EQ(sent.back()[1], 0x0D);
  EXPECT_EQ(Bytes(sent.front().begin(), sent.front().begin() + 6), (Bytes{5, 0x0E, 0x04, 0x0A, 0x01, 0xC8}));

  const auto events = ProgressLog::Get().Snapshot();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().status, KT_PROGRESS_STARTED);
  EXPECT_EQ(events.front().percent, 0.0f);
  float last = 0;
  // Every event carries this uid, and the percentage never goes backwards or above 100.
  for (const KT_PROGRESS_DEF& e : events) {
    EXPECT_EQ(e.uid, uid);
    EXPECT_LE(e.percent, 100.0f);
    EXPECT_GE(e.percent, last);
    last = e.percent;
  }
  EXPECT_EQ(events.back().status, KT_PROGRESS_STARTED | KT_PROGRESS_DONE);
  EXPECT_GE(events.back().elapsedMs, 0);
  // The long-operation flag is cleared once the upgrade ends.
  EXPECT_EQ(Flags(uid) & KT_FLAG_LONG_OPERATION, 0u);
  EXPECT_TRUE(device_->Errors().empty());
}

// Each unfit image returns 5, shows exactly one message, asks nothing, sends nothing, and raises a
// single refused event.
TEST_F(UpgradeTest, UnfitFilesAreRefusedWithTheirMessage) {
  struct Case {
    const char* what;
    Bytes image;
    int type;
    std::string message;
  } cases[] = {
      {"ic", MakeImage(500, 7, 60, 2, 3, 1), KT_TYPE_DAR2801, "IC不符"},
      {"ic class 2 on type 12 fits, model differs", MakeImage(500, 8, 60, 2, 3, 2), KT_TYPE_DAR2801_EEPROM,
       "裝置: Desk Mouse\n檔案適用機種: BEight\n\n機種不符!!"},
      {"sensor", MakeImage(500, 7, 60, 1, 3, 0), KT_TYPE_DAR2801, "裝置Sensor: PAW3212\n檔案適用Sensor: PAW3204UL\n\nSensor不符!!"},
      {"no signature", Bytes(500, 0x33), KT_TYPE_DAR2801, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh registry and log, so Add registers anew and the event count is
    // only this case's.
    device::ResetRegistryForTesting();
    ProgressLog::Get().seen.clear();
    const unsigned int uid = Add(c.type);
    Answer yes(true);
    test::RecordedMessages messages;
    EXPECT_EQ(Run(uid, c.image), 5);
    EXPECT_TRUE(yes.asked.empty());
    ASSERT_EQ(messages.texts.size(), 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(messages.texts[0], c.message);
    } else {
      // Without a signature the header is all zeros: model 0 differs from the device's 7.
      EXPECT_EQ(messages.texts[0], "裝置: Desk Mouse\n檔案適用機種: \n\n機種不符!!");
    }
    const auto events = ProgressLog::Get().Snapshot();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status & KT_PROGRESS_REFUSED, KT_PROGRESS_REFUSED);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Flags(uid) & KT_FLAG_LONG_OPERATION, 0u);
    // Without the show-errors flag nothing is shown.
    test::RecordedMessages quiet;
    EXPECT_EQ(Run(uid, c.image, 0, 0), 5);
    EXPECT_TRUE(quiet.texts.empty());
  }
}

// With the device's model and sensor cleared, those checks do not reject the file, so the missing
// signature is reported as a file error.
TEST_F(UpgradeTest, FileErrorWhenOnlyTheSignatureIsMissing) {
  const unsigned int uid = Add();
  {
    // The record lives in the shared device list, so it is changed under that list's lock.
    std::lock_guard<std::mutex> g(lib::DeviceListLock());
    device::FindListedDeviceByUid(uid)->modelId = 0;
    device::FindListedDeviceByUid(uid)->sensorIndex = 0;
  }
  test::RecordedMessages messages;
  EXPECT_EQ(Run(uid, Bytes(300, 0x33)), 5);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "檔案錯誤!");
}

TEST_F(UpgradeTest, ShiftOverridesTheModelCheckButNotTheIcClass) {
  const unsigned int uid = Add();
  Answer yes(true);
  Shift held(true);
  test::RecordedMessages messages;
  // With Shift held, a different model (8) and sensor (1) are accepted.
  EXPECT_EQ(Run(uid, MakeImage(300, 8, 61, 1, 0, 0)), 1);
  EXPECT_TRUE(messages.texts.empty());
  // IC class 3 is still refused even with Shift held.
  EXPECT_EQ(Run(uid, MakeImage(300, 7, 61, 2, 0, 3)), 5);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "IC不符");
}

TEST_F(UpgradeTest, DecliningRaisesOneRefusalAndLeavesTheDeviceAlone) {
  const unsigned int uid = Add();
  Answer no(false);
  const Bytes same = MakeImage(300, 7, 60, 2, 3, 0);
  // Declining returns 2. The revision and build match the device, so the question is the
  // same-version form.
  EXPECT_EQ(Run(uid, same), 2);
  ASSERT_EQ(no.asked.size(), 1u);
  const uint16_t sum = ParseFirmwareHeader(same).checksum;
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "原本版本:60 build 3 , checksum:BEEF\n檔案版本:60 build 3, checksum:%04X\n\n版本相同, 確認更新嗎?", sum);
  EXPECT_EQ(no.asked[0], expected);
  auto events = ProgressLog::Get().Snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, KT_PROGRESS_REFUSED | KT_PROGRESS_SAME_REVISION);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Flags(uid) & KT_FLAG_LONG_OPERATION, 0u);

  // An older file asks about going back; silent skips the question altogether.
  const Bytes older = MakeImage(300, 7, 59, 2, 200, 0);
  EXPECT_EQ(Run(uid, older), 2);
  ASSERT_EQ(no.asked.size(), 2u);
  std::snprintf(expected, sizeof expected,
                "原本版本:60 build 3, checksum:BEEF\n檔案版本:59 build 200 , checksum:%04X\n\n裝置版本較新, 確認更新成舊版嗎?",
                ParseFirmwareHeader(older).checksum);
  EXPECT_EQ(no.asked[1], expected);
  // Silent mode asks nothing and goes ahead, so it returns 1 and the question count stays at 2.
  EXPECT_EQ(Run(uid, older, /*silent=*/1), 1);
  EXPECT_EQ(no.asked.size(), 2u);
}

TEST_F(UpgradeTest, DeviceThatStopsAnsweringFailsAndClearsTheBusyBits) {
  sim::Dar2801LoaderState s;
  // The loader stops answering after 150 pieces. A block is 112 pieces, so that falls in the
  // second block.
  s.stopAfterPieces = 150;  // during the second block
  const unsigned int uid = Add(KT_TYPE_DAR2801, s);
  Answer yes(true);
  // 0 marks a failed upgrade. The final event carries the failed bit, and the busy flag is cleared
  // anyway.
  EXPECT_EQ(Run(uid, MakeImage(3 * kBlockLength, 7, 61, 2, 0, 0)), 0);
  const auto events = ProgressLog::Get().Snapshot();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().status, KT_PROGRESS_STARTED | KT_PROGRESS_FAILED);
  EXPECT_EQ(Flags(uid) & KT_FLAG_LONG_OPERATION, 0u);
  EXPECT_FALSE(loader_->state().finished);
}

TEST_F(UpgradeTest, CommitLoopIsBoundedAndALostPieceResendsItsBlock) {
  {
    sim::Dar2801LoaderState s;
    s.commitNeverAnswers = true;
    const unsigned int uid = Add(KT_TYPE_DAR2801, s);
    Answer yes(true);
    EXPECT_EQ(Run(uid, MakeImage(500, 7, 61, 2, 0, 0)), 0);
    int commits = 0;
    // Reports with command byte 0x0C are commits. The loop sends exactly kCommitRounds of them,
    // then gives up.
    for (const Bytes& b : Sent()) commits += b[1] == 0x0C;
    EXPECT_EQ(commits, kCommitRounds);
    EXPECT_EQ(ProgressLog::Get().Snapshot().back().status & KT_PROGRESS_FAILED, KT_PROGRESS_FAILED);
  }
  device::ResetRegistryForTesting();
  sim::Dar2801LoaderState s;
  // Losing piece 5 in the first block makes that whole block go again, and the commit is confirmed
  // on the fourth round.
  s.dropPiece = 5;
  s.commitUnanswered = 3;  // confirms on the fourth round
  const unsigned int uid = Add(KT_TYPE_DAR2801, s);
  Answer yes(true);
  const Bytes image = MakeImage(kBlockLength + 20, 7, 61, 2, 0, 0);
  EXPECT_EQ(Run(uid, image), 1);
  EXPECT_EQ(Bytes(loader_->state().flash.begin(), loader_->state().flash.end()), image);
  int pieces = 0;
  for (const Bytes& b : Sent()) pieces += b[1] == 0x0B;
  // 112 pieces per block: the first block twice and the second once gives 3 × 112.
  EXPECT_EQ(pieces, 3 * 112);  // the first block twice, the second once
}

TEST_F(UpgradeTest, ExportedFormsRunOnTheirOwnThread) {
  const unsigned int uid = Add();
  Answer yes(true);
  test::TempDir dir;
  const auto file = dir.path() / "fw.bin";
  const Bytes image = MakeImage(700, 7, 61, 2, 0, 0);
  // The path form reads a container file, so the image is encoded before it is written.
  const Bytes container = EncodeContainer(image, 0);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(container.data()),
                                              static_cast<std::streamsize>(container.size()));
#if defined(_WIN32)
  std::wstring name = file.wstring();
#else
  std::u16string name = file.u16string();
#endif
  // A length of 0 selects the path form. A return of 1 means the upgrade thread started, so the
  // test waits before checking flash.
  EXPECT_EQ(KT_UpgradeFirmware(uid, name.data(), 0, 1), 1);
  WaitForUpgradeThreads();
  EXPECT_EQ(Bytes(loader_->state().flash.begin(), loader_->state().flash.end()), image);
  EXPECT_EQ(ProgressLog::Get().Snapshot().back().status & KT_PROGRESS_DONE, KT_PROGRESS_DONE);

  Bytes copy = image;
  EXPECT_EQ(KT_UpgradeFirmware(uid, copy.data(), static_cast<int>(copy.size()), 1, 1), 1);
  // Zeroing the caller's buffer after the call leaves the flashed image intact.
  std::fill(copy.begin(), copy.end(), 0);  // the thread works on its own copy
  WaitForUpgradeThreads();
  EXPECT_EQ(Bytes(loader_->state().flash.begin(), loader_->state().flash.end()), image);

  // An unknown uid, or a record type without upgrade operations, returns 0 in both the memory and
  // the path form.
  EXPECT_EQ(KT_UpgradeFirmware(uid + 1000, copy.data(), 10, 0, 0), 0);
  KT_ITEM_DEF plain{};
  plain.type = KT_TYPE_GENERIC_MOUSE;
  CopyTruncated(plain.path, Utf8ToUtf16("\\\\?\\hid#vid_0001&pid_0002#plain&0&0000#{x}"));
  const unsigned int other = device::RegisterDevice(plain);
  EXPECT_EQ(KT_UpgradeFirmware(other, copy.data(), 10, 0, 0), 0);
  EXPECT_EQ(KT_UpgradeFirmware(other, name.data(), 0, 0), 0);
}

TEST_F(UpgradeTest, TransmitterThatIsNotConnectedIsRefused) {
  KT_ITEM_DEF r{};
  r.type = KT_TYPE_PAR2403_RX;
  CopyTruncated(r.path, Utf8ToUtf16("\\\\?\\hid#vid_0001&pid_2403#rx&0&0000#{x}"));
  r.txTable[1].paired = 1;
  r.txTable[1].connected = 0;
  r.ops.opTxUpgradeFirmwareMemory = Par2403TxUpgradeFromMemory;
  const unsigned int uid = device::RegisterDevice(r);
  test::RecordedMessages messages;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // The transmitter is reached at uid + 1. It is paired but not connected, so the call returns 5
  // and shows one message.
  EXPECT_EQ(Par2403TxUpgradeFromMemory(uid + 1, bytes, 4, 0, 1), 5);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "未偵測到連線");
  // With show-errors at 0, the refusal adds no message.
  EXPECT_EQ(Par2403TxUpgradeFromMemory(uid + 1, bytes, 4, 0, 0), 5);
  EXPECT_EQ(messages.texts.size(), 1u);
  // The transmitter's logic record carries the operation in slot 4.
  EXPECT_EQ(KT_GetDeviceLogicInfoByUinqueID(uid + 1).ops.opUpgradeFirmwareMemory, &Par2403TxUpgradeFromMemory);
}

TEST_F(UpgradeTest, GamingTransmitterFileLengthIsCapped) {
  test::TempDir dir;
  auto write = [&](const char* n, const Bytes& b) {
    const auto p = dir.path() / n;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
#if defined(_WIN32)
    return p.wstring();
#else
    return p.u16string();
#endif
  };
  // The container holds a 0x6000-byte image, but the reported length is capped at 0x5900.
  auto big = write("big.bin", EncodeContainer(MakeImage(0x6000, 7, 61, 2, 0, 0), 0));
  KT_FIRMWARE_DEF h = KT_GetGamingTXFirmwareInfo(big.data());
  EXPECT_EQ(h.length, 0x5900u);
  EXPECT_EQ(h.revision, 61);
  auto small = write("small.bin", MakeImage(0x100, 7, 61, 2, 0, 0));
  // A bare image without a container is read too, and its length is reported as it is.
  EXPECT_EQ(KT_GetGamingTXFirmwareInfo(small.data()).length, 0x100u);
}

TEST_F(UpgradeTest, ReportIntervalOfType13IsStoredAt60AndReloaded) {
  const unsigned int uid = Add(KT_TYPE_DAR2801_EEPROM_B);
  struct Case {
    float ms;
    uint8_t code;
  } cases[] = {{1.0f, 2}, {0.5f, 0}, {10.0f, 255}};
  for (const Case& c : cases) {
    // Cleared so that the size check counts only the settings report sent by this call.
    loader_->state().settings.clear();
    EXPECT_EQ(KT_SetReportInterval(uid, c.ms), 1) << c.ms;
    EXPECT_EQ(loader_->state().memory[60], c.code) << c.ms;
    ASSERT_EQ(loader_->state().settings.size(), 1u);
    // Each set stores the code at memory offset 60 and sends one settings report with 0x02 in byte
    // 4. A reload sends 0x01 there instead.
    EXPECT_EQ(loader_->state().settings[0][4], 0x02);
  }
  EXPECT_EQ(KT_GamingReloadButtonSetting(uid), 1);
  EXPECT_EQ(loader_->state().settings.back()[4], 0x01);
  EXPECT_TRUE(device_->Errors().empty());
  // Other families have no report interval.
  KT_ITEM_DEF plain{};
  plain.type = KT_TYPE_GENERIC_MOUSE;
  CopyTruncated(plain.path, Utf8ToUtf16("\\\\?\\hid#vid_0001&pid_0002#plain&0&0000#{x}"));
  // A generic mouse answers 256 instead of 1.
  EXPECT_EQ(KT_SetReportInterval(device::RegisterDevice(plain), 1.0f), 256);
}

}  // namespace
}  // namespace kt::firmware
