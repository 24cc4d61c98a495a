/*
 * Sends PAR 2403 feature reports through FeatureTransfer, most of them framed as a begin report,
 * the command, then an end report. Pairing, transmitter removal, the RF test and memory reads use
 * the frame. Reading an information block is a single unframed exchange. Memory reads go through
 * MemoryCache, and each uncached chunk gets a frame of its own.
 */
#include "device/families/par2403_commands.h"

#include <algorithm>

#include "device/families/memory_cache.h"
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::par2403 {

namespace {

Report Bytes(std::initializer_list<uint8_t> fromByte1) {
  Report r{};
  std::size_t i = 1;
  for (uint8_t b : fromByte1) r[i++] = b;
  return r;
}

int Exchange(HidDevice& device, Report command, int limitMs, int flags, uint8_t* reply = nullptr) {
  Report in{};
  return FeatureTransfer(device, FeatureFamilyOf(Family::kPar2403), command.data(), reply ? reply : in.data(),
                         static_cast<uint32_t>(limitMs), flags);
}

int Framed(HidDevice& device, Report command, uint8_t* reply, int flags) {
  // If Begin fails, its status is returned and neither the command nor End is sent.
  const int begun = Exchange(device, Begin(), kFrameLimitMs, 0);
  if (begun != kTransferDone) return begun;
  const int result = Exchange(device, command, kFrameLimitMs, flags, reply);
  // End the frame whatever happened inside it, so the receiver leaves its change mode.
  const int ended = Exchange(device, End(), kFrameLimitMs, 0);
  // The command's status is returned, except when the command finished and End did not; then End's
  // status is returned.
  return result == kTransferDone && ended != kTransferDone ? ended : result;
}

}  // namespace

Report Begin() { return Bytes({0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x12}); }
Report End() { return Bytes({0x00, 0x0C, 0x12, 0x03, 0x05, 0x12}); }
Report Pairing(uint8_t timeout) { return Bytes({0x01, timeout}); }
Report RemoveTransmitter(uint8_t txIndex) { return Bytes({0x06, 0x01, txIndex}); }
Report RfTest(uint8_t mode, uint8_t channel) { return Bytes({0x07, mode, channel}); }
Report MemoryRead(uint16_t address) {
  return Bytes({0x09, 0x00, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)});
}
Report Information(uint8_t index) { return Bytes({0x05, index}); }

int FramedTransfer(KT_HANDLE handle, Report command, uint8_t* reply, int flags) {
  HandleDevice device(handle);
  // Returns kTransferFailed rather than 0 when the handle has no device, so callers compare
  // against kTransferDone.
  if (!device) return kTransferFailed;
  return Framed(*device.get(), command, reply, flags);
}

int ReadInformation(KT_HANDLE handle, uint8_t index, uint8_t (&out)[kInformationLength]) {
  HandleDevice device(handle);
  if (!device) return kTransferFailed;
  Report reply{};
  const int result = Exchange(*device.get(), Information(index), kInformationLimitMs, 0, reply.data());
  // Only on success are kInformationLength bytes copied from reply byte 2; otherwise out is left
  // as it was.
  if (result == kTransferDone) std::copy_n(reply.begin() + 2, kInformationLength, out);
  return result;
}

int StartPairing(KT_HANDLE handle, uint8_t timeout, int) {
  Report reply{};
  return FramedTransfer(handle, Pairing(timeout), reply.data(), 0) == kTransferDone ? 1 : 0;
}

int RemoveTx(unsigned int uid) {
  KT_ITEM_DEF record{};
  // The transmitter index comes from a copy of the listed record taken before opening; an unknown
  // uid gives 0 without touching the device.
  if (!CopyRecordByUid(uid, record)) return 0;
  ScopedDeviceHandle handle(OpenByUid(uid, HidOpenMode::kQuery));
  if (!handle) return 0;
  return FramedTransfer(handle.get(), RemoveTransmitter(record.txIndex), nullptr, kSendOnly) == kTransferDone ? 1 : 0;
}

int SetRfTestMode(KT_HANDLE handle, int mode, uint8_t channel) {
  // Returns the raw transfer status, not the 1 or 0 that StartPairing and RemoveTx give.
  return FramedTransfer(handle, RfTest(static_cast<uint8_t>(mode), channel), nullptr, kSendOnly);
}

int ReadMemory(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length, void* workBuffer1,
               void* workBuffer2) {
  HandleDevice device(handle);
  if (!device || (!data && length)) return 0;
  MemoryCache cache(workBuffer1, workBuffer2);
  for (unsigned int done = 0; done < length;) {
    const unsigned int n = std::min(kReadChunk, length - done);
    const unsigned int at = address + done;
    if (!cache.TryRead(at, data + done, n)) {
      Report reply{};
      // Each uncached chunk is read in its own begin/read/end frame; reply data starts at byte 2.
      if (Framed(*device.get(), MemoryRead(static_cast<uint16_t>(at)), reply.data(), 0) != kTransferDone) return 0;
      std::copy_n(reply.begin() + 2, n, data + done);
      cache.StoreRead(at, data + done, n);
    }
    done += n;
  }
  return 1;
}

}  // namespace kt::device::par2403
