/*
 * Builds the 21-byte feature reports of DAR 2801 devices, with the family report id in byte 0, and
 * sends them through FeatureTransfer. The setters open the device by uid and send with kSendOnly.
 * RefreshInfo reads the identify reply and stores the battery fields under the device-list lock.
 * Memory reads and writes work on a handle in fixed chunks and keep the record's work buffers in
 * step through MemoryCache.
 */
#include "device/families/dar2801_commands.h"

#include <algorithm>
#include <mutex>

#include "core/library_state.h"
#include "device/families/memory_cache.h"
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::dar2801 {

namespace {

Report Bytes(std::initializer_list<uint8_t> fromByte1) {
  Report r{};
  r[0] = kDar2801ReportId;
  std::size_t i = 1;
  for (uint8_t b : fromByte1) r[i++] = b;
  return r;
}

int Exchange(HidDevice& device, Report command, int delayMs, int flags, Report* reply = nullptr) {
  Report in{};
  return FeatureTransfer(device, FeatureFamilyOf(Family::kDar2801), command.data(),
                         reply ? reply->data() : in.data(), static_cast<uint32_t>(delayMs), flags);
}

template <typename Fn>
int WithUidDevice(unsigned int uid, Fn&& fn) {
  ScopedDeviceHandle handle(OpenByUid(uid, HidOpenMode::kQuery));
  HandleDevice device(handle.get());
  if (!device) return 0;
  return fn(*device.get());
}

// Setters return the raw transfer status, or 0 when the uid cannot be opened.
int SendToUid(unsigned int uid, Report command, int delayMs, int flags) {
  return WithUidDevice(uid, [&](HidDevice& d) { return Exchange(d, command, delayMs, flags); });
}

uint8_t Lo(unsigned int v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(unsigned int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

}  // namespace

Report Identify() { return Bytes({}); }
Report HostSlotQuery() { return Bytes({0x00, 0x00, 0x10, 0x0F}); }
Report TextQuery() { return Bytes({0x00, 0x00, 0x10, 0x10}); }
Report ModelNameQuery() { return Bytes({0x00, 0x00, 0x10, 0x10, 0x02}); }
Report LedFlash(uint8_t a, uint8_t b) { return Bytes({0x00, 0x00, 0x10, 0x0E, a, b}); }
Report DeviceState(uint8_t state) { return Bytes({0x00, 0x00, 0x11, 0x0F, state}); }
Report HostSlot(uint8_t index) { return Bytes({0x00, 0x00, 0x11, 0x12, index}); }
Report TempDpi(uint8_t a, uint8_t b) { return Bytes({0x00, 0x00, 0x11, 0x15, 0x01, 0x00, a, b}); }
// Lowest byte first: 0x12345678 goes out as 78 56 34 12.
Report Code(uint32_t code) {
  return Bytes({static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16),
                static_cast<uint8_t>(code >> 24)});
}
Report MemoryRead(uint16_t address) { return Bytes({0x63, 0x01, Lo(address), Hi(address)}); }
Report MemoryWritePiece(uint8_t offset, std::span<const uint8_t> data) {
  // Anything past 16 bytes is dropped; the count sits in byte 4 and the data starts at byte 5, so
  // 16 bytes end exactly at byte 20.
  const std::size_t n = std::min<std::size_t>(data.size(), kWritePiece);
  Report r = Bytes({0x63, 0x02, offset, static_cast<uint8_t>(n)});
  std::copy_n(data.begin(), n, r.begin() + 5);
  return r;
}
Report MemoryCommit(uint16_t address, uint16_t length) {
  return Bytes({0x63, 0x03, Lo(address), Hi(address), Lo(length), Hi(length)});
}

bool IsIdentifyReply(std::span<const uint8_t> reply) {
  return reply.size() >= kDar2801Length && reply[1] == 0x51 && reply[2] == 0x42;
}

bool HostSlotUnsupported(std::span<const uint8_t> reply) {
  // True when the reply is short or when either signature byte matches; one matching byte is
  // enough.
  return reply.size() < 3 || reply[1] == 0x51 || reply[2] == 0x42;
}

std::optional<BatteryInfo> ParseBattery(std::span<const uint8_t> identifyReply) {
  if (!IsIdentifyReply(identifyReply)) return std::nullopt;
  // Byte 8 counts 20 mV steps, so 200 gives 4.0 V; the percentage is byte 10 and the host info is
  // byte 17.
  return BatteryInfo{static_cast<float>(identifyReply[8]) * 20.0f / 1000.0f, identifyReply[10], identifyReply[17]};
}

int RefreshInfo(unsigned int uid) {
  return WithUidDevice(uid, [&](HidDevice& d) {
    Report reply{};
    if (Exchange(d, Identify(), kQueryDelayMs, 0, &reply) != kTransferDone) return 0;
    const std::optional<BatteryInfo> battery = ParseBattery(reply);
    if (!battery) return 0;
    std::lock_guard<std::mutex> list(lib::DeviceListLock());
    KT_ITEM_DEF* r = FindListedDeviceByUid(uid);
    if (!r) return 0;
    r->batteryVoltage = battery->voltage;
    r->batteryLevel = battery->percent;
    r->pcInfo = battery->pcInfo;
    return 1;
  });
}

int SetDeviceState(unsigned int uid, unsigned int state) {
  return SendToUid(uid, DeviceState(static_cast<uint8_t>(state)), kSetDelayMs, kSendOnly);
}
int SetPCIndex(unsigned int uid, unsigned int index) {
  return SendToUid(uid, HostSlot(static_cast<uint8_t>(index)), kSetDelayMs, kSendOnly);
}
int LedFlashOn(unsigned int uid, unsigned int a, unsigned int b) {
  return SendToUid(uid, LedFlash(static_cast<uint8_t>(a), static_cast<uint8_t>(b)), kSetDelayMs, kSendOnly);
}
// Unlike the other setters, this one waits kQueryDelayMs.
int SetTempDpi(unsigned int uid, uint8_t a, uint8_t b) { return SendToUid(uid, TempDpi(a, b), kQueryDelayMs, kSendOnly); }

int ReadMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void* workBuffer1,
               void* workBuffer2) {
  HandleDevice device(handle);
  if (!device || (!data && length)) return 0;
  MemoryCache cache(workBuffer1, workBuffer2);
  // At most 18 bytes per request: 40 bytes go as 18, 18 and 4. Each chunk is tried against the
  // cache first, so only unknown chunks reach the device.
  for (unsigned int done = 0; done < length;) {
    const unsigned int n = std::min(kReadChunk, length - done);
    const unsigned int at = address + done;
    if (!cache.TryRead(at, data + done, n)) {
      Report reply{};
      if (Exchange(*device.get(), MemoryRead(static_cast<uint16_t>(at)), kMemoryDelayMs, 0, &reply) != kTransferDone)
        return 0;
      // Reply data starts at byte 3; the bytes are then cached and marked known from address 100
      // up.
      std::copy_n(reply.begin() + 3, n, data + done);
      cache.StoreRead(at, data + done, n);
    }
    done += n;
  }
  return 1;
}

int WriteMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void* workBuffer1,
                void* workBuffer2) {
  HandleDevice device(handle);
  if (!device || (!data && length)) return 0;
  MemoryCache cache(workBuffer1, workBuffer2);
  // Each block of up to 128 bytes is marked unknown in the cache, sent in pieces of up to 16 bytes
  // at their offset inside the block, then committed with its absolute address and length. For
  // example, 300 bytes make blocks of 128, 128 and 44, and the last is sent as 16, 16 and 12.
  for (unsigned int block = 0; block < length; block += kWriteBlock) {
    const unsigned int blockLength = std::min(kWriteBlock, length - block);
    cache.StoreWrite(address + block, data + block, blockLength);
    for (unsigned int piece = 0; piece < blockLength; piece += kWritePiece) {
      const std::span<const uint8_t> bytes(data + block + piece, std::min(kWritePiece, blockLength - piece));
      // A failed piece or commit returns 0 at once; blocks committed earlier stay written, and
      // their bytes stay marked unknown.
      if (Exchange(*device.get(), MemoryWritePiece(static_cast<uint8_t>(piece), bytes), kMemoryDelayMs, 0) !=
          kTransferDone)
        return 0;
    }
    if (Exchange(*device.get(), MemoryCommit(static_cast<uint16_t>(address + block), static_cast<uint16_t>(blockLength)),
                 kMemoryDelayMs, 0) != kTransferDone)
      return 0;
  }
  return 1;
}

}  // namespace kt::device::dar2801

int kt_par2801_set_temp_dpi(unsigned int uid, unsigned char a, unsigned char b) {
  return kt::device::dar2801::SetTempDpi(uid, a, b);
}
