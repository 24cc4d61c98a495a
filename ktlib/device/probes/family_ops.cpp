#include "device/probes/family_ops.h"

#include "device/families/ait_commands.h"
#include "device/families/dar2801_commands.h"
#include "device/families/muchip_commands.h"
#include "device/families/par2403_commands.h"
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

KT_DEVICE_OPS AitOps(const KT_ITEM_DEF&) {
  KT_DEVICE_OPS ops{};
  ops.opSetRFTestMode = ait::SetRfTestMode;    // slot 0
  ops.opStartPairing = ait::StartPairing;      // slot 1
  ops.opSetDeviceState = ait::SetDeviceState;  // slot 14
  return ops;
}

KT_DEVICE_OPS MosartOps() {
  KT_DEVICE_OPS ops{};
  ops.opStartPairing = mosart::StartPairing;  // slot 1
  return ops;
}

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
  ops.opSetDeviceState = dar2801::SetDeviceState;                    // slot 14
  ops.opSetPCIndex = dar2801::SetPCIndex;                            // slot 15
  ops.opLedFlashOn = dar2801::LedFlashOn;                            // slot 17
  return ops;
}

KT_DEVICE_OPS Par2403Ops(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  ops.opSetRFTestMode = par2403::SetRfTestMode;  // slot 0
  if (record.type != KT_TYPE_PAR2403_SINGLE) {
    ops.opStartPairing = par2403::StartPairing;  // slot 1
    ops.opRemoveTx = par2403::RemoveTx;          // slot 2
  }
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

KT_DEVICE_OPS MuchipOps(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  if (record.type == KT_TYPE_MUCHIP) ops.opStartPairing = muchip::StartPairing;  // slot 1
  return ops;
}

}  // namespace kt::device::probes
