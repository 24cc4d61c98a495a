// Gaming memory routines and the probe-time reads.
#include "device/gaming/gaming_io.h"

#include <algorithm>
#include <cstring>

#include "device/gaming/gaming_memory.h"
#include "device/transport.h"

namespace kt::gaming {

namespace {

// Sends one ARM command; when the caller passes no reply buffer, a zeroed local command receives
// the reply and it is discarded, so the transport always gets a writable buffer.
int SendArm(KT_HANDLE h, ArmCommand c, uint8_t* reply, int delay, int flags) {
  ArmCommand scratch{};
  return kt_gaming_arm_sendCommand(h, c.data(), reply ? reply : scratch.data(), delay, flags);
}
int SendG4(KT_HANDLE h, G4Command c, uint8_t* reply, int delay, int flags) {
  G4Command scratch{};
  return kt_gaming_g4_sendCommand(h, c.data(), reply ? reply : scratch.data(), delay, flags);
}

// Pairs the two untyped work buffers as one memory image: `image` holds the bytes and `valid` goes
// with it as the second buffer.
MemoryImage ImageOf(void* image, void* valid) {
  return MemoryImage{static_cast<uint8_t*>(image), static_cast<uint8_t*>(valid)};
}

// Reads in chunks of at most kArmReadChunk bytes. A chunk the image already covers is copied from
// it with no transfer. Otherwise one read request is sent, the bytes from reply offset 2 go to
// `data`, and the image records them. Zero length returns 1 without touching the device; a null
// `data` with a nonzero length returns 0.
int ArmRead(int type, KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image,
            void* valid) {
  if (!data && length) return 0;
  const MemoryImage m = ImageOf(image, valid);
  for (unsigned int off = 0; off < length; off += kArmReadChunk) {
    // The last chunk is the remainder; with a chunk size C and a length of 2C+3, the chunks are C,
    // C and 3 bytes.
    const unsigned int n = std::min<unsigned int>(kArmReadChunk, length - off);
    const uint32_t at = address + off;
    if (ImageCovers(m, at, n, 32)) {
      ImageCopyOut(m, at, std::span<uint8_t>(data + off, n));
      continue;
    }
    ArmCommand reply{};
    const int r = SendArm(h, ArmReadRequest(type, at), reply.data(), 0, 0);
    // Returns the failing transfer's result at once; chunks already copied stay in `data` and in
    // the image.
    if (r != 1) return r;
    std::copy_n(reply.begin() + 2, n, data + off);
    ImageStoreRead(m, at, std::span<const uint8_t>(reply.data() + 2, n));
  }
  return 1;
}

// Writes in kWriteBlock blocks, each sent without waiting for a reply and followed by a 1 ms
// pause.
int ArmWrite(int type, KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image,
             void* valid) {
  if (!data && length) return 0;
  const MemoryImage m = ImageOf(image, valid);
  for (unsigned int off = 0; off < length; off += kWriteBlock) {
    const unsigned int n = std::min<unsigned int>(kWriteBlock, length - off);
    const std::span<const uint8_t> block(data + off, n);
    // The image is updated before the send, so after a failed send it already holds bytes the
    // device may not have.
    ImageStoreWrite(m, address + off, block);
    const int r = SendArm(h, ArmWriteBlock(type, address + off, block), nullptr, 10, device::kSendOnly);
    if (r != 1) return r;
    device::TransportSleep(1);
  }
  return 1;
}

}  // namespace

// The type number is the only difference between the type 3 and type 4 slots; both share ArmRead
// and ArmWrite.
int Arm3ReadMemory(KT_HANDLE h, unsigned int a, uint8_t* d, unsigned int n, void* i, void* v) {
  return ArmRead(3, h, a, d, n, i, v);
}
int Arm3WriteMemory(KT_HANDLE h, unsigned int a, uint8_t* d, unsigned int n, void* i, void* v) {
  return ArmWrite(3, h, a, d, n, i, v);
}
int Arm4ReadMemory(KT_HANDLE h, unsigned int a, uint8_t* d, unsigned int n, void* i, void* v) {
  return ArmRead(4, h, a, d, n, i, v);
}
int Arm4WriteMemory(KT_HANDLE h, unsigned int a, uint8_t* d, unsigned int n, void* i, void* v) {
  return ArmWrite(4, h, a, d, n, i, v);
}

// Same chunk, image and reply-offset scheme as ArmRead, but with G4 requests, kG4ReadChunk chunks
// and 100 as the ImageCovers argument.
int G4ReadMemory(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image, void* valid) {
  if (!data && length) return 0;
  const MemoryImage m = ImageOf(image, valid);
  for (unsigned int off = 0; off < length; off += kG4ReadChunk) {
    const unsigned int n = std::min<unsigned int>(kG4ReadChunk, length - off);
    const uint32_t at = address + off;
    if (ImageCovers(m, at, n, 100)) {
      ImageCopyOut(m, at, std::span<uint8_t>(data + off, n));
      continue;
    }
    G4Command reply{};
    const int r = SendG4(h, G4ReadRequest(at), reply.data(), 0, 0);
    if (r != 1) return r;
    std::copy_n(reply.begin() + 2, n, data + off);
    ImageStoreRead(m, at, std::span<const uint8_t>(reply.data() + 2, n));
  }
  return 1;
}

// Each block is sent as send-only pieces of at most kG4WritePiece bytes, tagged with their offset
// inside the block. A commit naming the block's absolute address and length follows; the commit
// waits for a reply, unlike the pieces.
int G4WriteMemory(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* image, void* valid) {
  if (!data && length) return 0;
  const MemoryImage m = ImageOf(image, valid);
  for (unsigned int off = 0; off < length; off += kWriteBlock) {
    const unsigned int n = std::min<unsigned int>(kWriteBlock, length - off);
    const std::span<const uint8_t> block(data + off, n);
    ImageStoreWrite(m, address + off, block);
    for (unsigned int i = 0; i < n; i += kG4WritePiece) {
      const int r = SendG4(h, G4WritePiece(i, block.subspan(i, std::min<unsigned int>(kG4WritePiece, n - i))), nullptr,
                           10, device::kSendOnly);
      if (r != 1) return r;
      device::TransportSleep(1);
    }
    const int r = SendG4(h, G4Commit(address + off, n), nullptr, 10, 0);
    if (r != 1) return r;
    // Pauses 2 ms after each commit, against 1 ms after each piece.
    device::TransportSleep(2);
  }
  return 1;
}

// Only types 3, 4 and 5 set slots; for any other type both slots keep whatever `ops` already held.
void SetGamingMemoryOps(int type, KT_DEVICE_OPS& ops) {
  switch (type) {
    case 3:
      ops.opReadEEPROM = Arm3ReadMemory;
      ops.opWriteEEPROM = Arm3WriteMemory;
      break;
    case 4:
      ops.opReadEEPROM = Arm4ReadMemory;
      ops.opWriteEEPROM = Arm4WriteMemory;
      break;
    case 5:
      ops.opReadEEPROM = G4ReadMemory;
      ops.opWriteEEPROM = G4WriteMemory;
      break;
    default:
      break;
  }
}

// Offsets are record offsets, and gamingInfo starts at record offset 44, so offset 56 reads
// gamingInfo bytes 12..15. memcpy avoids any alignment need. The offset must be at least 44.
uint32_t GamingField(const KT_ITEM_DEF& r, std::size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, r.gamingInfo + (offset - 44), sizeof v);
  return v;
}
void SetGamingField(KT_ITEM_DEF& r, std::size_t offset, uint32_t value) {
  std::memcpy(r.gamingInfo + (offset - 44), &value, sizeof value);
}

namespace {

// Builds 2-byte read and write callbacks over the record's current memory slots, captured when
// this is called. `r` is captured by reference, so the record must outlive the returned
// AliasingIo. The write copies its input because the slot takes a non-const pointer.
AliasingIo AliasingOver(KT_HANDLE h, KT_ITEM_DEF& r) {
  auto* read = r.ops.opReadEEPROM;
  auto* write = r.ops.opWriteEEPROM;
  return AliasingIo{[h, &r, read](uint32_t a, uint8_t out[2]) {
                      return read(h, a, out, 2, r.workBuffer1, r.workBuffer2) == 1;
                    },
                    [h, &r, write](uint32_t a, const uint8_t in[2]) {
                      uint8_t copy[2] = {in[0], in[1]};
                      return write(h, a, copy, 2, r.workBuffer1, r.workBuffer2) == 1;
                    }};
}

// Memory holds X,Y byte pairs from `dpiBase`. With dpiBase 3 and s 1, X is memory[5] and Y
// memory[6], stored at record offsets 60 and 80.
void StoreStages(KT_ITEM_DEF& r, const uint8_t* memory, int dpiBase) {
  for (int s = 0; s < kDpiStages; ++s) {
    SetGamingField(r, kStageXOffset + 4 * static_cast<std::size_t>(s), memory[dpiBase + 2 * s]);
    SetGamingField(r, kStageYOffset + 4 * static_cast<std::size_t>(s), memory[dpiBase + 2 * s + 1]);
  }
}

// May be null; every caller then skips its extra-buffer writes.
uint8_t* Extra(KT_ITEM_DEF& r) { return static_cast<uint8_t*>(r.extraBuffer); }

// Order matters: a send-only wake, then an all-zero command whose reply is the status, then a
// 32-byte memory read through the installed slot, which also fills the image. Status layout
// differs between types 3 and 4.
bool ReadArmBlock(KT_HANDLE h, KT_ITEM_DEF& r, std::span<const uint8_t> text) {
  const int type = r.type;
  ArmCommand wake{};
  wake[1] = 0x00;
  wake[2] = 0x12;
  wake[3] = 0x12;
  if (SendArm(h, wake, nullptr, 10, device::kSendOnly) != 1) return false;
  ArmCommand status{};
  if (SendArm(h, ArmCommand{}, status.data(), 10, 0) != 1) return false;
  uint8_t memory[32] = {};
  if (r.ops.opReadEEPROM(h, 0, memory, 32, r.workBuffer1, r.workBuffer2) != 1) return false;
  StoreStages(r, memory, 3);
  if (type == 3) {
    const uint8_t stage = status[17];
    SetGamingField(r, kCurrentProfileOffset, status[18]);
    // A stage above 4 leaves the current stage unset and keeps the X,Y values read from memory.
    // Stage 2 writes X at 56 + 8 = 64.
    if (stage <= 4) {
      SetGamingField(r, kCurrentStageOffset, stage);
      SetGamingField(r, kStageXOffset + 4u * stage, status[15]);
      SetGamingField(r, kStageYOffset + 4u * stage, status[16]);
    }
    // Little-endian from text bytes 13 and 14: 0x00 and 0x10 give 0x1000. The field is left as it
    // was when the text is 14 bytes or shorter.
    if (text.size() > 14) SetGamingField(r, kMemoryEndOffset, uint32_t{text[13]} | (uint32_t{text[14]} << 8));
    // Asks for 32 entries; each reply's 4 bytes from offset 2 land at extra offset 20 + 4k, and a
    // first byte above 50 is replaced by 1.
    for (uint8_t k = 0; k < 32; ++k) {
      ArmCommand ask{};
      ask[1] = 0x0A;
      ask[2] = k;
      ask[3] = 0x01;
      ask[7] = 0x12;
      ArmCommand reply{};
      if (SendArm(h, ask, reply.data(), 2, 0) != 1) return false;
      if (uint8_t* e = Extra(r)) {
        std::copy_n(reply.begin() + 2, 4, e + 20 + 4 * k);
        if (reply[2] > 50) e[20 + 4 * k] = 1;
      }
    }
    if (r.gamingReceiver != 0) {
      ArmCommand ask{};
      ask[1] = 0x19;
      ask[2] = 0x12;
      ask[3] = 0x12;
      ask[4] = 0x05;
      ArmCommand reply{};
      if (SendArm(h, ask, reply.data(), 10, 0) != 1) return false;
      r.firmwareBuild = reply[2];
      // Packs reply bytes 3..5 big-endian into 24 bits: 1, 2, 3 give 0x010203.
      r.firmwareVersion = (uint32_t{reply[3]} << 16) | (uint32_t{reply[4]} << 8) | reply[5];
    }
  } else {
    const uint8_t stage = status[8];
    SetGamingField(r, kCurrentProfileOffset, status[9]);
    if (stage <= 4) {
      SetGamingField(r, kCurrentStageOffset, stage);
      SetGamingField(r, kStageXOffset + 4u * stage, status[21]);
      SetGamingField(r, kStageYOffset + 4u * stage, status[22]);
    }
    // Type 4 takes the memory end from the aliasing search through the installed slots instead of
    // the identification string.
    SetGamingField(r, kMemoryEndOffset, FindMemoryEndByAliasing(AliasingOver(h, r)));
    // Sends five requests with byte 4 set to 0, 30, 60, 90 and 120. Only the reply to 30 is kept:
    // its 24 bytes from offset 14 go to the extra buffer at stride 4.
    for (int o : {0, 30, 60, 90, 120}) {
      ArmCommand ask{};
      ask[1] = 0x01;
      ask[2] = 0x00;
      ask[3] = 0x01;
      ask[4] = static_cast<uint8_t>(o);
      ask[5] = 0x01;
      ArmCommand reply{};
      if (SendArm(h, ask, reply.data(), 0, 0) != 1) return false;
      if (o == 30)
        if (uint8_t* e = Extra(r))
          for (int k = 0; k < 24; ++k) e[20 + 4 * k] = reply[static_cast<std::size_t>(14 + k)];
    }
  }
  return true;
}

bool ReadG4Block(KT_HANDLE h, KT_ITEM_DEF& r) {
  uint8_t memory[16] = {};
  if (r.ops.opReadEEPROM(h, 0, memory, 16, r.workBuffer1, r.workBuffer2) != 1) return false;
  StoreStages(r, memory, 4);
  G4Command reply{};
  if (SendG4(h, G4Command{0, 0x04, 0, 0, 0, 0, 0, 0x12, 0}, reply.data(), 0, 0) != 1) return false;
  // Unlike the ARM path, a stage above 4 is clamped to 0, so stage 0's X,Y are overwritten with
  // the reply's.
  const uint8_t stage = reply[2] > 4 ? 0 : reply[2];
  SetGamingField(r, kCurrentStageOffset, stage);
  SetGamingField(r, kStageXOffset + 4u * stage, reply[4]);
  SetGamingField(r, kStageYOffset + 4u * stage, reply[5]);
  SetGamingField(r, kCurrentProfileOffset, reply[7]);
  SetGamingField(r, kMemoryEndOffset, FindMemoryEndByAliasing(AliasingOver(h, r)));
  // Sixteen button requests; each reply's 4 bytes from offset 2 go to extra offset 20 + 4k.
  for (uint8_t k = 0; k < 16; ++k) {
    G4Command button{};
    if (SendG4(h, G4Command{0, 0x00, 0x02, 0x04, k, 0, 0, 0x12, 0}, button.data(), 0, 0) != 1) return false;
    if (uint8_t* e = Extra(r)) std::copy_n(button.begin() + 2, 4, e + 20 + 4 * k);
  }
  return true;
}

}  // namespace

// Works out the family's slots in a copy and returns false when the type has none. They are
// installed in the record only for the block read, so opReadEEPROM and AliasingOver use them, then
// replaced by the slots stored earlier, or kept when none were stored. Type 5 takes the G4 path;
// every other type takes the ARM path.
bool ReadGamingBlock(KT_HANDLE h, KT_ITEM_DEF& record, std::span<const uint8_t> string199) {
  KT_DEVICE_OPS ops = record.ops;
  SetGamingMemoryOps(record.type, ops);
  if (!ops.opReadEEPROM) return false;
  // The reads go through the family's own routines even when the probe has not stored them yet.
  KT_ITEM_DEF& r = record;
  const KT_DEVICE_OPS saved = r.ops;
  r.ops.opReadEEPROM = ops.opReadEEPROM;
  r.ops.opWriteEEPROM = ops.opWriteEEPROM;
  const bool ok = r.type == 5 ? ReadG4Block(h, r) : ReadArmBlock(h, r, string199);
  r.ops.opReadEEPROM = saved.opReadEEPROM ? saved.opReadEEPROM : ops.opReadEEPROM;
  r.ops.opWriteEEPROM = saved.opWriteEEPROM ? saved.opWriteEEPROM : ops.opWriteEEPROM;
  return ok;
}

}  // namespace kt::gaming
