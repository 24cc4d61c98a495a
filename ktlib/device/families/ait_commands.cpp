/*
 * Builds the nine-byte feature reports of AIT receivers and moves them through FeatureTransfer, on
 * a device opened by uid or given by handle. Each write goes through Write, which sends the unlock
 * report first and the command only if that finished. Memory access is wrapped in an open report
 * and a close report. RefreshInfo asks for identify and status and stores the parsed values in the
 * listed record under the device-list lock. Device-state commands are tagged from one library-wide
 * atomic counter.
 */
#include "device/families/ait_commands.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/library_state.h"
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::ait {

namespace {

// Fills the report from byte 1 onward; byte 0 and any unfilled tail stay zero.
Report Bytes(std::initializer_list<uint8_t> fromByte1) {
  Report r{};
  std::size_t i = 1;
  for (uint8_t b : fromByte1) r[i++] = b;
  return r;
}

const FeatureFamily& Ait() { return FeatureFamilyOf(Family::kAit); }

// One exchange; the reply (when asked for) is the report read back.
int Exchange(HidDevice& device, Report command, int delayMs, int flags = 0, Report* reply = nullptr) {
  // When the caller wants no reply, the read-back lands in this scratch report and is dropped; the
  // result is FeatureTransfer's status code.
  Report in{};
  return FeatureTransfer(device, Ait(), command.data(), reply ? reply->data() : in.data(),
                         static_cast<uint32_t>(delayMs), flags);
}

// A write: the unlock preamble, then the command. Done only when both were.
int Write(HidDevice& device, Report command, int delayMs, int unlockDelayMs = kUnlockDelayMs) {
  // If the unlock does not finish, its own status is returned and the command is never sent.
  const int unlocked = Exchange(device, Unlock(), unlockDelayMs);
  if (unlocked != kTransferDone) return unlocked;
  return Exchange(device, command, delayMs);
}

template <typename Fn>
int WithUidDevice(unsigned int uid, Fn&& fn) {
  // The handle is held for the whole call of fn; a uid that cannot be opened gives 0 without
  // calling fn.
  ScopedDeviceHandle handle(OpenByUid(uid, HidOpenMode::kQuery));
  HandleDevice device(handle.get());
  if (!device) return 0;
  return fn(*device.get());
}

// Shared by every AIT device; fetch_add gives concurrent callers distinct values, and the
// eight-bit counter wraps after 255.
std::atomic<uint8_t> g_state_counter{0};

}  // namespace

Report Identify() { return Report{}; }
Report Status() { return Bytes({0, 0, 0, 1}); }
Report Unlock() { return Bytes({0x00, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12}); }
Report DeviceState(uint8_t counter, uint8_t state) {
  // Only the counter's low four bits tag the command: counter 19 (0x13) gives 0xE3. The last byte
  // is state XOR tag, so state 0x01 with tag 0xE3 gives 0xE2.
  const uint8_t tagged = static_cast<uint8_t>(0xE0 | (counter & 0x0F));
  return Bytes({0x06, tagged, state, 0x00, static_cast<uint8_t>(state ^ tagged)});
}
// Same check scheme: a = 0x10 and b = 0x20 give 0x10 ^ 0x20 ^ 0xD0 = 0xE0.
Report TempDpi(uint8_t a, uint8_t b) { return Bytes({0x06, 0xD0, a, b, static_cast<uint8_t>(a ^ b ^ 0xD0)}); }
Report RfTest(int mode, uint8_t channel) {
  // Mode 1 sends 2, mode 2 sends 4, any other mode sends 3; a channel above 128 is replaced by 32.
  const uint8_t m = mode == 1 ? 2 : mode == 2 ? 4 : 3;
  return Bytes({0x03, m, channel <= 128 ? channel : uint8_t{32}});
}
Report PairingPrepare() { return Bytes({0x05, 0x00, 0x0C, 0x12, 0xE7}); }
Report PairingStart(uint8_t timeoutSeconds) {
  // Seconds become 128 ms ticks, capped at 255: 30 s gives 30000 / 128 = 234, while 60 s would
  // give 468 and is sent as 255.
  const unsigned int ticks = std::min(static_cast<unsigned int>(timeoutSeconds) * 1000u / 128u, 255u);
  return Bytes({0x01, static_cast<uint8_t>(ticks), 0x13});
}
Report MemoryOpen() { return Bytes({0x04, 0x02, 0x13}); }
Report MemoryClose() { return Bytes({0x04, 0x02, 0x11}); }
Report MemoryWriteByte(uint8_t address, uint8_t value) { return Bytes({0x04, 0x01, address, value}); }
Report MemoryRead(uint8_t address) { return Bytes({0x04, 0x00, address}); }

std::optional<IdentifyReply> ParseIdentify(std::span<const uint8_t> reply) {
  // The firmware version is bytes 6-8, highest first, so 01 02 03 gives 0x010203.
  if (reply.size() < 9 || reply[1] != 0x51 || reply[2] != 0x5A) return std::nullopt;
  return IdentifyReply{reply[3], reply[4], reply[5],
                       (uint32_t{reply[6]} << 16) | (uint32_t{reply[7]} << 8) | uint32_t{reply[8]}};
}

std::optional<StatusReply> ParseStatus(std::span<const uint8_t> reply) {
  if (reply.size() < 5 || reply[1] != 0x49 || reply[2] != 0x52) return std::nullopt;
  // Only the low two bits of byte 3 are kept, so the level code is always 0-3.
  return StatusReply{static_cast<uint8_t>(reply[3] & 3), reply[4]};
}

std::optional<uint8_t> BatteryPercent(uint8_t level) {
  switch (level) {
    case 0: return 90;
    case 2: return 30;
    case 3: return 2;
    default: return std::nullopt;
  }
}

// Returns the value after the increment, so the first call gives 1.
uint8_t NextStateCounter() { return static_cast<uint8_t>(g_state_counter.fetch_add(1) + 1); }

int SetDeviceState(unsigned int uid, unsigned int state) {
  return WithUidDevice(uid, [&](HidDevice& d) {
    return Write(d, DeviceState(NextStateCounter(), static_cast<uint8_t>(state)), kUnlockDelayMs);
  });
}

int SetTempDpi(unsigned int uid, uint8_t a, uint8_t b) {
  return WithUidDevice(uid, [&](HidDevice& d) { return Write(d, TempDpi(a, b), kUnlockDelayMs); });
}

int SetRfTestMode(KT_HANDLE handle, int mode, uint8_t channel) {
  HandleDevice device(handle);
  if (!device) return 0;
  return Write(*device.get(), RfTest(mode, channel), 9, 9);
}

int StartPairing(KT_HANDLE handle, uint8_t timeout, int flag) {
  HandleDevice device(handle);
  if (!device) return 0;
  // With flag set, three bytes go to memory address 16 through WriteMemory, with its own open and
  // close, then a 10 ms pause; if that write fails, pairing is not attempted.
  if (flag) {
    uint8_t plugIn[3] = {0x03, 0x05, 0xFF};
    if (WriteMemory(handle, 16, plugIn, 3, nullptr, nullptr) != 1) return 0;
    TransportSleep(10);
  }
  if (Write(*device.get(), PairingPrepare(), kUnlockDelayMs) != kTransferDone) return 0;
  return Write(*device.get(), PairingStart(timeout), kUnlockDelayMs) == kTransferDone ? 1 : 0;
}

int WriteMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void*, void*) {
  HandleDevice device(handle);
  // A null data pointer is accepted only with zero length; then just the open and the close are
  // sent.
  if (!device || (!data && length)) return 0;
  HidDevice& d = *device.get();
  bool ok = Write(d, MemoryOpen(), kUnlockDelayMs) == kTransferDone;
  for (unsigned int i = 0; ok && i < length; ++i)
    ok = Write(d, MemoryWriteByte(static_cast<uint8_t>(address + i), data[i]), kMemoryByteDelayMs) == kTransferDone;
  // Close the memory window even after a failure, so the receiver does not stay in write mode.
  const bool closed = Write(d, MemoryClose(), kUnlockDelayMs) == kTransferDone;
  return ok && closed ? 1 : 0;
}

int ReadMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void*, void*) {
  HandleDevice device(handle);
  if (!device || (!data && length)) return 0;
  HidDevice& d = *device.get();
  bool ok = Write(d, MemoryOpen(), kUnlockDelayMs) == kTransferDone;
  // Seven bytes per request: a 10-byte read asks at offsets 0 and 7 and copies 7 bytes, then 3.
  for (unsigned int offset = 0; ok && offset < length; offset += kReadStride) {
    // Each read needs its own unlock, sent as a plain exchange so the read can return a reply; a
    // failure ends the loop, but the close still follows.
    ok = Exchange(d, Unlock(), kUnlockDelayMs) == kTransferDone;
    Report reply{};
    ok = ok && Exchange(d, MemoryRead(static_cast<uint8_t>(address + offset)), kMemoryByteDelayMs, 0, &reply) ==
                   kTransferDone;
    if (ok) std::copy_n(reply.begin() + 2, std::min(kReadStride, length - offset), data + offset);
  }
  const bool closed = Write(d, MemoryClose(), kUnlockDelayMs) == kTransferDone;
  return ok && closed ? 1 : 0;
}

int RefreshInfo(unsigned int uid) {
  return WithUidDevice(uid, [&](HidDevice& d) {
    Report reply{};
    // The device is asked before the list lock is taken, so a failed or unrecognised identify
    // returns 0 and leaves the record untouched.
    if (Exchange(d, Identify(), kQueryDelayMs, 0, &reply) != kTransferDone) return 0;
    const std::optional<IdentifyReply> id = ParseIdentify(reply);
    if (!id) return 0;
    std::lock_guard<std::mutex> list(lib::DeviceListLock());
    KT_ITEM_DEF* r = FindListedDeviceByUid(uid);
    // The record may have been removed since the device was opened; then 0.
    if (!r) return 0;
    r->infoByte = id->infoByte;
    r->firmwareVersion = id->firmwareVersion;
    r->firmwareBuild = id->build;
    // Still under the lock, so the record never shows a half-refreshed state.
    Report status{};
    // A failed status exchange still returns 1, because the identity fields are already stored.
    if (Exchange(d, Status(), kQueryDelayMs, 0, &status) != kTransferDone) return 1;
    if (const std::optional<StatusReply> s = ParseStatus(status)) {
      // The level code itself is stored as the voltage value; for code 1, batteryLevel keeps its
      // old value.
      r->batteryVoltage = static_cast<float>(s->level);
      if (const std::optional<uint8_t> percent = BatteryPercent(s->level)) r->batteryLevel = *percent;
      r->modelId = s->modelId;
    }
    return 1;
  });
}

}  // namespace kt::device::ait

int kt_ait_set_temp_dpi(unsigned int uid, unsigned char a, unsigned char b) {
  return kt::device::ait::SetTempDpi(uid, a, b);
}
