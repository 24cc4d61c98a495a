#include "device/probes/family_ops.h"

#include "device/button_programming.h"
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

namespace pr = programming;

// Slots a family should have but whose operation is not built yet stay null (see family_ops.h).

KT_DEVICE_OPS Feature33Ops() {
  KT_DEVICE_OPS ops{};
  ops.opSetButtonMask = pr::Feature33SetButtonMask;  // slot 12
  return ops;
}

KT_DEVICE_OPS AitOps(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  ops.opSetRFTestMode = ait::SetRfTestMode;    // slot 0
  ops.opStartPairing = ait::StartPairing;      // slot 1
  ops.opRefreshInfo = ait::RefreshInfo;        // slot 7
  ops.opWriteEEPROM = ait::WriteMemory;        // slot 8
  ops.opReadEEPROM = ait::ReadMemory;          // slot 10
  ops.opSetButtonMask = pr::AitSetButtonMask;  // slot 12
  ops.opSetDeviceState = ait::SetDeviceState;  // slot 14
  // Older receivers do not know the temporary DPI command.
  if (record.revision >= 40) ops.opSetTempDPI = ait::SetTempDpi;  // slot 19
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
  if (record.type == KT_TYPE_GAMING_ARM) ops.opSetButtonMask = pr::GamingArmSetButtonMask;         // slot 12
  if (record.type == KT_TYPE_GAMING_ARM_OLD) ops.opSetButtonMask = pr::GamingArmOldSetButtonMask;  // slot 12
  return ops;
}

KT_DEVICE_OPS GamingG4Ops() {
  KT_DEVICE_OPS ops{};
  gaming::SetGamingMemoryOps(KT_TYPE_GAMING_G4, ops);  // slots 8 and 10
  return ops;
}

KT_DEVICE_OPS Dar2801Ops(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  ops.opUpgradeFirmwareFile = firmware::Dar2801UpgradeFromFile;      // slot 3
  ops.opUpgradeFirmwareMemory = firmware::Dar2801UpgradeFromMemory;  // slot 4
  ops.opRefreshInfo = dar2801::RefreshInfo;                          // slot 7
  if (record.type == KT_TYPE_DAR2801_EEPROM || record.type == KT_TYPE_DAR2801_EEPROM_B) {
    ops.opWriteEEPROM = dar2801::WriteMemory;  // slot 8
    ops.opReadEEPROM = dar2801::ReadMemory;    // slot 10
  }
  ops.opSetButtonMask = pr::Dar2801SetButtonMask;  // slot 12
  ops.opSetDeviceState = dar2801::SetDeviceState;  // slot 14
  ops.opSetPCIndex = dar2801::SetPCIndex;          // slot 15
  ops.opLedFlashOn = dar2801::LedFlashOn;          // slot 17
  ops.opSetTempDPI = dar2801::SetTempDpi;          // slot 19
  return ops;
}

KT_DEVICE_OPS Par2403Ops(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  ops.opSetRFTestMode = par2403::SetRfTestMode;  // slot 0
  ops.opReadEEPROM = par2403::ReadMemory;        // slot 10
  if (record.type != KT_TYPE_PAR2403_SINGLE) {
    ops.opStartPairing = par2403::StartPairing;  // slot 1
    ops.opRemoveTx = par2403::RemoveTx;          // slot 2
    ops.opSetButtonMask = pr::Par2403SetButtonMask;      // slot 12
    ops.opTxSetButtonMask = pr::Par2403TxSetButtonMask;  // slot 13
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

KT_DEVICE_OPS BtFf31Ops() {
  KT_DEVICE_OPS ops{};
  ops.opSetButtonMask = pr::Ff31SetButtonMask;  // slot 12
  return ops;
}

KT_DEVICE_OPS MuchipOps(const KT_ITEM_DEF& record) {
  KT_DEVICE_OPS ops{};
  if (record.type != KT_TYPE_MUCHIP) return ops;
  ops.opStartPairing = muchip::StartPairing;  // slot 1
  ops.opRefreshInfo = muchip::RefreshInfo;    // slot 7
  return ops;
}

}  // namespace kt::device::probes
