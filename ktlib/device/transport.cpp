// The feature-report transfer, the report-I/O exchanges, handles and the transport's clock.
#include "device/transport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "core/library_state.h"

namespace kt::device {

// --- Time -----------------------------------------------------------------------------------------

namespace {

void SystemSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
uint64_t SystemNow() {
  // These are milliseconds of steady_clock, which never goes backwards, so the difference of two
  // readings is elapsed time.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Null means the system function. Atomics let a test install a clock while transfers on other
// threads read it without a lock.
std::atomic<void (*)(uint32_t)> g_sleep{nullptr};
std::atomic<uint64_t (*)()> g_now{nullptr};

}  // namespace

TransportClock SystemTransportClock() { return TransportClock{&SystemSleep, &SystemNow}; }

TransportClock SetTransportClock(TransportClock clock) {
  // Nulls in the previous clock become the system functions, so the answer can be reinstalled as
  // it is.
  TransportClock previous{g_sleep.exchange(clock.sleepMs), g_now.exchange(clock.nowMs)};
  if (!previous.sleepMs) previous.sleepMs = &SystemSleep;
  if (!previous.nowMs) previous.nowMs = &SystemNow;
  return previous;
}

void TransportSleep(uint32_t ms) {
  auto sleep = g_sleep.load();
  (sleep ? sleep : &SystemSleep)(ms);
}

uint64_t TransportNow() {
  auto now = g_now.load();
  return (now ? now : &SystemNow)();
}

// --- Feature-report transfer ----------------------------------------------------------------------

void PrepareCommand(const FeatureFamily& family, std::span<uint8_t> report) {
  // A buffer that is too short, or a length that leaves no check byte, leaves the report
  // untouched, id included. x is the XOR of bytes 1 to length-2: for AIT (length 9), bytes 1..7 of
  // 10 01 00 00 00 00 00 give x = 11, which is written to byte 8 or, for kXorIncludingOld, folded
  // into it.
  if (report.size() < family.length || family.length < 2) return;
  report[0] = family.reportId;
  const std::size_t last = family.length - 1u;
  uint8_t x = 0;
  for (std::size_t i = 1; i < last; ++i) x = static_cast<uint8_t>(x ^ report[i]);
  switch (family.check) {
    case CheckByteRule::kNone: break;
    case CheckByteRule::kXorIncludingOld: report[last] = static_cast<uint8_t>(report[last] ^ x); break;
    case CheckByteRule::kXorOverwrite: report[last] = x; break;
    case CheckByteRule::kXorUnlessByte1Is9:
      if (report[1] != 9) report[last] = x;
      break;
  }
}

namespace {

// Reads the family's report into `buffer` with the report id set first.
bool ReadReport(HidDevice& device, const FeatureFamily& family, uint8_t* buffer) {
  // `buffer` must hold family.length bytes; byte 0 carries the id that the feature read asks for.
  buffer[0] = family.reportId;
  return device.GetFeature(std::span<uint8_t>(buffer, family.length));
}

bool Busy(const uint8_t* report) { return (report[1] & kBusyBit) != 0; }

int ReplyPoll(HidDevice& device, const FeatureFamily& family, uint8_t* reply, uint32_t delayMs, int flags,
              uint64_t sentAt) {
  // Time counts from just before the send, so a slow SetFeature eats into the limit, and a limit
  // already past returns 3 without any read. A failed read also answers 3 here, unlike the counted
  // poll.
  if (family.replyPoll == ReplyPollKind::kTimeLimit) {
    // The fourth argument is a limit, not a delay: poll from the moment of sending until it passes.
    while (TransportNow() - sentAt < delayMs) {
      if (!ReadReport(device, family, reply)) return kTransferBusy;
      if (!Busy(reply)) return kTransferDone;
      TransportSleep(family.replyPollMs);
    }
    return kTransferBusy;
  }
  // The counted poll sleeps the delay, then makes up to replyPolls reads with replyPollMs between
  // them and none before the first. For AIT that is 100 reads and at most 198 ms of sleeps after
  // the delay.
  if (!(flags & kNoReplyDelay)) TransportSleep(delayMs);
  for (uint16_t poll = 0; poll < family.replyPolls; ++poll) {
    if (poll > 0) TransportSleep(family.replyPollMs);
    if (!ReadReport(device, family, reply)) return kTransferFailed;
    if (!Busy(reply)) return kTransferDone;
  }
  return kTransferBusy;
}

}  // namespace

int FeatureTransfer(HidDevice& device, const FeatureFamily& family, uint8_t* command, uint8_t* reply,
                    uint32_t delayMs, int flags) {
  // The command is prepared even when the flags send nothing, because preparation comes before the
  // busy poll.
  if (command == nullptr || reply == nullptr) return kTransferFailed;
  PrepareCommand(family, std::span<uint8_t>(command, family.length));

  // kReadCurrent is two bits, so both must be set; it overrides kSkipBusyPoll and makes the poll
  // run.
  const bool readCurrent = (flags & kReadCurrent) == kReadCurrent;
  if (!(flags & kSkipBusyPoll) || readCurrent) {
    // Reads go into a separate buffer because `command` and `reply` may be one buffer, whose
    // command must survive until it is sent. 65 bytes is the PAR 2403 length.
    std::array<uint8_t, 65> current{};
    static_assert(sizeof(current) >= 65, "longest family report");
    // The first read comes at once and later ones come busyPollMs apart, so at least one read
    // happens even with busyPolls 0. For G4 (busyPolls 9, sends anyway), nine busy reads lead to
    // sending; for the other families they answer 3.
    for (uint16_t poll = 0;; ++poll) {
      if (poll > 0) TransportSleep(family.busyPollMs);
      if (!ReadReport(device, family, current.data())) return kTransferFailed;
      if (readCurrent || (!Busy(current.data()) && (flags & kReturnFirstIdle))) {
        std::memcpy(reply, current.data(), family.length);
        return kTransferDone;
      }
      if (!Busy(current.data())) break;
      if (poll + 1u >= family.busyPolls) {
        if (family.busySendsAnyway) break;
        return kTransferBusy;
      }
    }
  }

  // Held from sending to the end of the reply poll; the busy poll above runs without it.
  std::unique_lock<NamedLock> serial;
  // The lock is taken only for serialised families and released when the function returns, so it
  // covers the send and the whole reply poll.
  if (family.serialised) serial = std::unique_lock<NamedLock>(Dar2801Lock());

  // The time is read before the send, so a time-limited poll counts the send itself.
  const uint64_t sentAt = TransportNow();
  const bool sent = device.SetFeature(std::span<const uint8_t>(command, family.length));
  if (flags & kSendOnly) return sent ? kTransferDone : kTransferFailed;
  // A refused send is left to the reply poll: a device that is gone fails there as well.
  return ReplyPoll(device, family, reply, delayMs, flags, sentAt);
}

NamedLock& Dar2801Lock() { return lib::TransferLock(); }

// --- Report I/O -----------------------------------------------------------------------------------

std::size_t ReportWrite(HidDevice& device, std::span<const uint8_t> report) {
  const HidIoResult r = device.Write(report, kReportWriteWaitMs);
  return r.status == HidIoStatus::kOk ? r.bytes : 0;
}

std::size_t ReportRead(HidDevice& device, std::span<uint8_t> buffer, bool* timedOut) {
  const HidIoResult r = device.Read(buffer, kReportReadWaitMs);
  if (timedOut) *timedOut = r.status == HidIoStatus::kTimedOut;
  return r.status == HidIoStatus::kOk ? r.bytes : 0;
}

int MuchipExchange(HidDevice& device, uint8_t* command, int commandLength, uint8_t* reply, int replyLength,
                   int replyExpected) {
  // The function always answers 1, whatever the write and the reads do; a missing command writes
  // nothing.
  if (command == nullptr || commandLength <= 0) return 1;
  const std::span<uint8_t> out(command, static_cast<std::size_t>(commandLength));
  ReportWrite(device, out);
  if (!replyExpected || reply == nullptr || replyLength <= 0) return 1;
  const std::span<uint8_t> in(reply, static_cast<std::size_t>(replyLength));
  // Each timed-out read triggers a resend and round 11 is the last, so a silent receiver gets 12
  // reads and 11 resends. A failed read that did not time out ends the loop. The repeat mark in
  // byte 1 stays set in the caller's command.
  for (int round = 0;; ++round) {
    bool timedOut = false;
    ReportRead(device, in, &timedOut);
    if (!timedOut || round >= kMuchipRetryRounds) break;
    // The receiver drops a command it received while busy; the resend is marked as a repeat.
    if (out.size() > 1) out[1] = 1;
    ReportWrite(device, out);
  }
  return 1;
}

// --- Handles --------------------------------------------------------------------------------------

namespace {

// The handle either owns its device or borrows it; deleting a loan's handle destroys only the
// handle.
struct DeviceHandle {
  std::unique_ptr<HidDevice> device;
  HidDevice* lent = nullptr;  // set instead of `device` for a loan
  HidDevice* get() const { return device ? device.get() : lent; }
};

// Handles this library handed out; anything else is a foreign handle.
struct LiveHandles {
  std::mutex lock;
  // Handles are keyed by address, and the mutex guards every insert, erase and lookup.
  std::set<const void*> handles;
};
LiveHandles& Live() {
  static LiveHandles live;
  return live;
}

KT_HANDLE Enter(DeviceHandle* h) {
  if (h == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(Live().lock);
  Live().handles.insert(h);
  return h;
}

KT_HANDLE Adopt(std::unique_ptr<HidDevice> device) {
  // With nothrow new, a failed allocation skips the initialiser, so `device` is destroyed on
  // return and the caller gets null.
  return Enter(new (std::nothrow) DeviceHandle{std::move(device), nullptr});
}

KT_HANDLE OpenForOperation(const KT_WCHAR* path) { return OpenDeviceHandle(path); }

}  // namespace

KT_HANDLE OpenDeviceHandle(const KT_WCHAR* path, HidOpenMode mode) {
  if (path == nullptr || path[0] == 0) return nullptr;
  HidOpenResult r = OpenHidDevice(WStringView(path), mode);
  if (r.status != HidOpenStatus::kOk || !r.device) return nullptr;
  return Adopt(std::move(r.device));
}

KT_HANDLE OpenDeviceHandle(const KT_WCHAR* path) {
  if (KT_HANDLE h = OpenDeviceHandle(path, HidOpenMode::kReadWrite)) return h;
  return OpenDeviceHandle(path, HidOpenMode::kQuery);
}

KT_HANDLE LendDeviceHandle(HidDevice& device) { return Enter(new (std::nothrow) DeviceHandle{nullptr, &device}); }

void CloseDeviceHandle(KT_HANDLE handle) {
  if (handle == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(Live().lock);
    // Erasing under the lock first makes a second close of the same handle do nothing instead of
    // deleting twice; the delete itself runs after the lock is released.
    if (Live().handles.erase(handle) == 0) return;  // not ours: its owner closes it
  }
  delete static_cast<DeviceHandle*>(handle);
}

DeviceOpener HidDeviceOpener() { return DeviceOpener{&OpenForOperation, &CloseDeviceHandle}; }

#if !defined(_WIN32)
// The portable build reaches devices only through the HID seam (simulated ones, when installed).
DeviceOpener DefaultDeviceOpener() { return HidDeviceOpener(); }
#endif

HandleDevice::HandleDevice(KT_HANDLE handle) {
  if (handle == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(Live().lock);
    // The device pointer is used after the lock is released, so the handle must stay open for the
    // life of this object. Outside Windows, an unknown handle leaves this object empty.
    if (Live().handles.count(handle)) {
      device_ = static_cast<DeviceHandle*>(handle)->get();
      return;
    }
  }
#if defined(_WIN32)
  borrowed_ = BorrowWindowsHidHandle(handle);
  device_ = borrowed_.get();
#endif
}

HandleDevice::~HandleDevice() = default;

KT_HANDLE OpenByUid(unsigned int uid, HidOpenMode mode) {
  KT_ITEM_DEF record{};
  if (!CopyRecordByUid(uid, record)) return nullptr;
  // This forces termination of the copied path, which a full-length field may lack.
  record.path[std::size(record.path) - 1] = 0;
  return OpenDeviceHandle(record.path, mode);
}

KT_HANDLE OpenByIndex(int index, HidOpenMode mode) {
  // Negative and out-of-range indexes answer null, and only the path is copied while the list lock
  // is held.
  if (index < 0) return nullptr;
  WString path;
  {
    std::lock_guard<std::mutex> guard(lib::DeviceListLock());
    const std::vector<KT_ITEM_DEF>& list = ListedDevicesLocked();
    if (static_cast<std::size_t>(index) >= list.size()) return nullptr;
    path = WString(FieldView(list[static_cast<std::size_t>(index)].path));
  }
  // Opened after the lock is released: a sharing-violation retry must not hold up the lists.
  return OpenDeviceHandle(path.c_str(), mode);
}

}  // namespace kt::device
