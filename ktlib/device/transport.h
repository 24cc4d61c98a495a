// The transport every device conversation goes through: a feature-report transfer shared by the
// feature-report families (each family only differs in the parameters of its row in the table below),
// and the output/input report exchanges of the report-I/O families.
//
// Handles. A KT_HANDLE handed out by this library is an opaque DeviceHandle that owns one
// kt::HidDevice opened through the HID seam (real devices on Windows, simulated ones in tests). The
// registry's default DeviceOpener is HidDeviceOpener(): it opens the record's path read-write and,
// when the system refuses that (mouse and keyboard collections refuse read-write access), query-only,
// so every device operation reaches the device through the HID backend. The exported routines that
// take a handle accept such a handle; on Windows a handle the library did not hand out is taken for a
// HANDLE another program opened with CreateFileW and is wrapped for the call without being closed.
// Natively an unknown handle is a failed transfer (0).
//
// Time. The delays and poll intervals are part of the devices' protocols and are the defaults; tests
// install a TransportClock whose sleep only advances a counter, so polling to a limit stays fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "device/hid_backend.h"
#include "device/registry.h"
#include "kt.h"
#include "platform/named_lock.h"

namespace kt::device {

// --- Flags and results of a feature-report transfer ----------------------------------------------

enum TransferFlag : int {
  kSkipBusyPoll = 1,     // send without reading the busy bit first
  kNoReplyDelay = 2,     // poll for the reply at once instead of sleeping for the delay first
  kReturnFirstIdle = 4,  // the busy poll returns the first report that is not busy, sending nothing
  kReadCurrent = 5,      // 1 and 4: read the current report once and return it, sending nothing
  kSendOnly = 8,         // send and return; no reply poll
};

enum TransferResult : int {
  kTransferFailed = 0,  // a HID call failed: the device is gone or refused
  kTransferDone = 1,
  kTransferBusy = 3,  // the device kept its busy bit set up to the poll limit
};

// Bit 7 of byte 1 of a report read back: the device is still working on the last command.
inline constexpr uint8_t kBusyBit = 0x80;

// --- Per-family parameters ------------------------------------------------------------------------

enum class CheckByteRule : uint8_t {
  kNone,
  kXorIncludingOld,    // check byte ^= bytes 1..n-2 (the old value is folded in; callers leave it 0)
  kXorOverwrite,       // check byte = XOR of bytes 1..n-2
  kXorUnlessByte1Is9,  // as kXorOverwrite, but a command whose byte 1 is 9 keeps its last byte
};

enum class ReplyPollKind : uint8_t {
  kCounted,    // up to replyPolls reads, replyPollMs apart; a failed read ends with 0
  kTimeLimit,  // reads 1 ms apart while less than the caller's limit has passed since sending; a
               // failed read ends with 3
};

struct FeatureFamily {
  const char* name;
  uint8_t reportId;
  uint8_t length;  // report length including the report id
  CheckByteRule check;
  uint16_t busyPolls;   // reads of the busy bit before sending
  uint8_t busyPollMs;   // sleep between them
  bool busySendsAnyway; // after busyPolls busy reads, send anyway instead of answering 3
  ReplyPollKind replyPoll;
  uint16_t replyPolls;
  uint8_t replyPollMs;
  bool serialised;  // sends and reply polls hold the named lock "LOCAL\kt_2801MLIB"
};

// Index into kFeatureFamilies.
enum class Family : uint8_t { kAit, kDar2801, kPar2403, kGaming8Bit, kGamingArm, kGamingG4 };

inline constexpr FeatureFamily kFeatureFamilies[] = {
    {"AIT", 0, 9, CheckByteRule::kXorIncludingOld, 100, 2, false, ReplyPollKind::kCounted, 100, 2, false},
    {"DAR 2801", 5, 21, CheckByteRule::kNone, 20, 20, false, ReplyPollKind::kCounted, 20, 20, true},
    {"PAR 2403", 0, 65, CheckByteRule::kXorOverwrite, 200, 1, false, ReplyPollKind::kTimeLimit, 0, 1, false},
    {"Gaming 8-bit", 1, 64, CheckByteRule::kXorOverwrite, 200, 2, false, ReplyPollKind::kCounted, 200, 2, false},
    {"Gaming ARM", 1, 64, CheckByteRule::kXorOverwrite, 200, 1, false, ReplyPollKind::kCounted, 200, 1, false},
    // The G4 firmware drops its busy bit late: after nine busy reads the command goes out anyway.
    {"Gaming G4", 0, 9, CheckByteRule::kXorUnlessByte1Is9, 9, 1, true, ReplyPollKind::kCounted, 200, 1, false},
};
inline constexpr const FeatureFamily& FeatureFamilyOf(Family f) { return kFeatureFamilies[static_cast<int>(f)]; }

inline constexpr std::size_t kAitLength = 9;
inline constexpr std::size_t kDar2801Length = 21;
inline constexpr std::size_t kPar2403Length = 65;
inline constexpr std::size_t kGamingLength = 64;
inline constexpr std::size_t kGamingG4Length = 9;
inline constexpr std::size_t kFamiLength = 32;
inline constexpr uint8_t kDar2801ReportId = 5;

// Codec: writes the family's check byte into `report` (length family.length) and sets byte 0 to the
// report id. Pure.
void PrepareCommand(const FeatureFamily& family, std::span<uint8_t> report);

// The whole feature-report transfer. `command` and `reply` are family.length bytes (they may be the
// same buffer); `command` is prepared in place. `delayMs` is the sleep between sending and the first
// reply read, or for a time-limited reply poll the limit. Answers a TransferResult.
int FeatureTransfer(HidDevice& device, const FeatureFamily& family, uint8_t* command, uint8_t* reply,
                    uint32_t delayMs, int flags);

// --- Report I/O (Muchip/Nordic, family 250, the 32-byte transfer) --------------------------------

inline constexpr uint32_t kReportWriteWaitMs = 8;
inline constexpr uint32_t kReportReadWaitMs = 20;

// One output report written through the interrupt pipe, waiting at most 8 ms: bytes written.
std::size_t ReportWrite(HidDevice& device, std::span<const uint8_t> report);
// One input report, waiting at most 20 ms: bytes read; `timedOut` tells a wait that ran out (the
// request was cancelled) from a failure.
std::size_t ReportRead(HidDevice& device, std::span<uint8_t> buffer, bool* timedOut = nullptr);

// Rounds of kt_muchip_sendCommand after the first when the reply does not arrive in time.
inline constexpr int kMuchipRetryRounds = 11;
int MuchipExchange(HidDevice& device, uint8_t* command, int commandLength, uint8_t* reply, int replyLength,
                   int replyExpected);

// --- Handles ---------------------------------------------------------------------------------------

// Opens `path` through the HID seam (read-write, else query-only) and hands out an owned handle;
// null when it cannot be opened.
KT_HANDLE OpenDeviceHandle(const KT_WCHAR* path);
// Opens in exactly `mode` (the sharing-violation retry of OpenHidDevice applies to read-write).
KT_HANDLE OpenDeviceHandle(const KT_WCHAR* path, HidOpenMode mode);
void CloseDeviceHandle(KT_HANDLE handle);
// A handle on a device its caller keeps open (a probe's own device), for routines that take a
// KT_HANDLE. CloseDeviceHandle ends the loan and leaves the device open.
KT_HANDLE LendDeviceHandle(HidDevice& device);
// The registry's opener: OpenDeviceHandle / CloseDeviceHandle.
DeviceOpener HidDeviceOpener();

// The device behind a handle for the length of one call: a library handle's own HidDevice, or (on
// Windows) a borrowed wrapper around a foreign HANDLE. Empty when the handle is null or unknown.
class HandleDevice {
 public:
  explicit HandleDevice(KT_HANDLE handle);
  ~HandleDevice();
  HandleDevice(const HandleDevice&) = delete;
  HandleDevice& operator=(const HandleDevice&) = delete;
  HidDevice* get() const { return device_; }
  explicit operator bool() const { return device_ != nullptr; }
  HidDevice* operator->() const { return device_; }

 private:
  HidDevice* device_ = nullptr;
  std::unique_ptr<HidDevice> borrowed_;
};

// An owned handle on the path of the record with this unique id (device list, then logic list) or
// at this device-list index (under the device-list lock). Closes on destruction.
class ScopedDeviceHandle {
 public:
  ScopedDeviceHandle() = default;
  explicit ScopedDeviceHandle(KT_HANDLE handle) : handle_(handle) {}
  ~ScopedDeviceHandle() { CloseDeviceHandle(handle_); }
  ScopedDeviceHandle(const ScopedDeviceHandle&) = delete;
  ScopedDeviceHandle& operator=(const ScopedDeviceHandle&) = delete;
  KT_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  KT_HANDLE handle_ = nullptr;
};
KT_HANDLE OpenByUid(unsigned int uid, HidOpenMode mode);
KT_HANDLE OpenByIndex(int index, HidOpenMode mode);

// --- The DAR 2801 lock ----------------------------------------------------------------------------

inline constexpr const KT_WCHAR* kDar2801LockName = KT_TEXT("LOCAL\\kt_2801MLIB");
// Created on first use (KT_InitLib may create it earlier); lives until the process ends.
NamedLock& Dar2801Lock();

// --- Time -----------------------------------------------------------------------------------------

struct TransportClock {
  void (*sleepMs)(uint32_t ms);
  uint64_t (*nowMs)();  // monotonic
};
TransportClock SystemTransportClock();
// Installs `clock`; {nullptr, nullptr} restores the system clock. Answers the previous one.
TransportClock SetTransportClock(TransportClock clock);
void TransportSleep(uint32_t ms);
uint64_t TransportNow();

}  // namespace kt::device
