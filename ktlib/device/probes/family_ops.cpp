#include "device/probes/family_ops.h"

#include "device/firmware/upgrade.h"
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

KT_DEVICE_OPS Dar2801Ops(const KT_ITEM_DEF&) {
  KT_DEVICE_OPS ops{};
  ops.opUpgradeFirmwareFile = firmware::Dar2801UpgradeFromFile;      // slot 3
  ops.opUpgradeFirmwareMemory = firmware::Dar2801UpgradeFromMemory;  // slot 4
  return ops;
}

KT_DEVICE_OPS Par2403Ops(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  if (record.type != KT_TYPE_PAR2403_SINGLE) {
    // Slots 3 and 4 of the transmitters' logic records.
    ops.opTxUpgradeFirmwareFile = firmware::Par2403TxUpgradeFromFile;
    ops.opTxUpgradeFirmwareMemory = firmware::Par2403TxUpgradeFromMemory;
    ops.opTxWriteEEPROM = NoTxMemoryTransfer;
    ops.opTxReadEEPROM = NoTxMemoryTransfer;
  }
  return ops;
}

KT_DEVICE_OPS BtFf31Ops() { return KT_DEVICE_OPS{}; }

KT_DEVICE_OPS MuchipOps(const KT_ITEM_DEF&) { return KT_DEVICE_OPS{}; }

}  // namespace kt::device::probes
