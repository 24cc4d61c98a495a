#include "device/probes/family_ops.h"

#include "device/gaming/gaming_io.h"

namespace kt::device::probes {

namespace {
// Transmitter memory of a PAR 2403 receiver goes through the receiver (the registry's relay); the
// receiver's own transmitter slots therefore do nothing and succeed.
int NoTxMemoryTransfer(KT_HANDLE, unsigned int, uint8_t*, unsigned int, void*, void*) { return 1; }
}  // namespace

// Operations of the families are added here as they are built (button masks, refresh, memory,
// pairing, firmware, host slot, LED, temporary DPI).

KT_DEVICE_OPS Feature33Ops() { return KT_DEVICE_OPS{}; }

KT_DEVICE_OPS AitOps(const KT_ITEM_DEF&) { return KT_DEVICE_OPS{}; }

KT_DEVICE_OPS MosartOps() { return KT_DEVICE_OPS{}; }

KT_DEVICE_OPS GamingArmOps(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  gaming::SetGamingMemoryOps(record.type, ops);  // slots 8 and 10
  return ops;
}

KT_DEVICE_OPS GamingG4Ops() {
  KT_DEVICE_OPS ops{};
  gaming::SetGamingMemoryOps(KT_TYPE_GAMING_G4, ops);  // slots 8 and 10
  return ops;
}

KT_DEVICE_OPS Dar2801Ops(const KT_ITEM_DEF&) { return KT_DEVICE_OPS{}; }

KT_DEVICE_OPS Par2403Ops(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  if (record.type != KT_TYPE_PAR2403_SINGLE) {
    ops.opTxWriteEEPROM = NoTxMemoryTransfer;
    ops.opTxReadEEPROM = NoTxMemoryTransfer;
  }
  return ops;
}

KT_DEVICE_OPS BtFf31Ops() { return KT_DEVICE_OPS{}; }

KT_DEVICE_OPS MuchipOps(const KT_ITEM_DEF&) { return KT_DEVICE_OPS{}; }

}  // namespace kt::device::probes
