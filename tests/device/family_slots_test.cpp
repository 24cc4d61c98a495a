// The operation tables the probes store: which slots of firmware, radio and device-state work each
// family fills, and with which family's routine.
#include <gtest/gtest.h>

#include "device/families/ait_commands.h"
#include "device/families/dar2801_commands.h"
#include "device/families/muchip_commands.h"
#include "device/families/par2403_commands.h"
#include "device/firmware/upgrade.h"
#include "device/gaming/gaming_io.h"
#include "device/probes/family_ops.h"

namespace kt::device::probes {
namespace {

KT_ITEM_DEF OfType(int type) {
  KT_ITEM_DEF r{};
  r.type = type;
  return r;
}

TEST(FamilySlotsTest, RadioFirmwareAndStateSlotsPerFamily) {
  const KT_DEVICE_OPS ait = AitOps(OfType(KT_TYPE_AIT_RX));
  EXPECT_EQ(ait.opSetRFTestMode, &ait::SetRfTestMode);
  EXPECT_EQ(ait.opStartPairing, &ait::StartPairing);
  EXPECT_EQ(ait.opSetDeviceState, &ait::SetDeviceState);
  EXPECT_EQ(ait.opUpgradeFirmwareFile, nullptr);

  for (int type : {KT_TYPE_DAR2801, KT_TYPE_DAR2801_B, KT_TYPE_DAR2801_EEPROM, KT_TYPE_DAR2801_EEPROM_B}) {
    const KT_DEVICE_OPS dar = Dar2801Ops(OfType(type));
    EXPECT_EQ(dar.opUpgradeFirmwareFile, &firmware::Dar2801UpgradeFromFile) << type;
    EXPECT_EQ(dar.opUpgradeFirmwareMemory, &firmware::Dar2801UpgradeFromMemory) << type;
    EXPECT_EQ(dar.opSetPCIndex, &dar2801::SetPCIndex) << type;
    EXPECT_EQ(dar.opLedFlashOn, &dar2801::LedFlashOn) << type;
    EXPECT_EQ(dar.opSetDeviceState, &dar2801::SetDeviceState) << type;
    EXPECT_EQ(dar.opStartPairing, nullptr) << type;
  }

  for (int type : {KT_TYPE_PAR2403_RX, KT_TYPE_PAR2403_RX_B}) {
    const KT_DEVICE_OPS par = Par2403Ops(OfType(type));
    EXPECT_EQ(par.opSetRFTestMode, &par2403::SetRfTestMode);
    EXPECT_EQ(par.opStartPairing, &par2403::StartPairing);
    EXPECT_EQ(par.opRemoveTx, &par2403::RemoveTx);
    EXPECT_EQ(par.opTxUpgradeFirmwareFile, &firmware::Par2403TxUpgradeFromFile);
    EXPECT_EQ(par.opTxUpgradeFirmwareMemory, &firmware::Par2403TxUpgradeFromMemory);
  }
  const KT_DEVICE_OPS single = Par2403Ops(OfType(KT_TYPE_PAR2403_SINGLE));
  EXPECT_EQ(single.opSetRFTestMode, &par2403::SetRfTestMode);
  EXPECT_EQ(single.opStartPairing, nullptr);  // no transmitters to pair
  EXPECT_EQ(single.opRemoveTx, nullptr);

  EXPECT_EQ(MuchipOps(OfType(KT_TYPE_MUCHIP)).opStartPairing, &muchip::StartPairing);
  EXPECT_EQ(MuchipOps(OfType(KT_TYPE_NORDIC)).opStartPairing, nullptr);
  EXPECT_EQ(MosartOps().opStartPairing, &mosart::StartPairing);

  EXPECT_EQ(GamingArmOps(OfType(KT_TYPE_GAMING_ARM)).opReadEEPROM, &gaming::Arm3ReadMemory);
  EXPECT_EQ(GamingArmOps(OfType(KT_TYPE_GAMING_ARM_OLD)).opWriteEEPROM, &gaming::Arm4WriteMemory);
  EXPECT_EQ(GamingG4Ops().opReadEEPROM, &gaming::G4ReadMemory);
}

}  // namespace
}  // namespace kt::device::probes
