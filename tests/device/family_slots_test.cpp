// The operation tables the probes store: which slots of firmware, radio and device-state work each
// family fills, and with which family's routine.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/button_programming.h"
#include "device/families/ait_commands.h"
#include "device/families/dar2801_commands.h"
#include "device/families/muchip_commands.h"
#include "device/families/par2403_commands.h"
#include "device/firmware/upgrade.h"
#include "device/gaming/gaming_io.h"
#include "device/probes/family_ops.h"

namespace kt::device::probes {
namespace {

// Value-initialises the record, so every field but type is zero; a factory that also looks at
// revision or other fields sees their zero case here.
KT_ITEM_DEF OfType(int type) {
  KT_ITEM_DEF r{};
  r.type = type;
  return r;
}

// Checks named slots on the ops each factory returns. A filled slot must hold exactly that
// family's routine, compared by function address, and a slot the family lacks must be null.
TEST(FamilySlotsTest, RadioFirmwareAndStateSlotsPerFamily) {
  const KT_DEVICE_OPS ait = AitOps(OfType(KT_TYPE_AIT_RX));
  EXPECT_EQ(ait.opSetRFTestMode, &ait::SetRfTestMode);
  EXPECT_EQ(ait.opStartPairing, &ait::StartPairing);
  EXPECT_EQ(ait.opSetDeviceState, &ait::SetDeviceState);
  EXPECT_EQ(ait.opUpgradeFirmwareFile, nullptr);

  // All four DAR2801 types must get the same firmware, PC index, LED and state routines; streaming
  // type into each expectation names the failing type.
  for (int type : {KT_TYPE_DAR2801, KT_TYPE_DAR2801_B, KT_TYPE_DAR2801_EEPROM, KT_TYPE_DAR2801_EEPROM_B}) {
    const KT_DEVICE_OPS dar = Dar2801Ops(OfType(type));
    EXPECT_EQ(dar.opUpgradeFirmwareFile, &firmware::Dar2801UpgradeFromFile) << type;
    EXPECT_EQ(dar.opUpgradeFirmwareMemory, &firmware::Dar2801UpgradeFromMemory) << type;
    EXPECT_EQ(dar.opSetPCIndex, &dar2801::SetPCIndex) << type;
    EXPECT_EQ(dar.opLedFlashOn, &dar2801::LedFlashOn) << type;
    EXPECT_EQ(dar.opSetDeviceState, &dar2801::SetDeviceState) << type;
    EXPECT_EQ(dar.opStartPairing, nullptr) << type;
  }

  // Both PAR2403 receiver types fill pairing, transmitter removal and the two transmitter firmware
  // slots.
  for (int type : {KT_TYPE_PAR2403_RX, KT_TYPE_PAR2403_RX_B}) {
    const KT_DEVICE_OPS par = Par2403Ops(OfType(type));
    EXPECT_EQ(par.opSetRFTestMode, &par2403::SetRfTestMode);
    EXPECT_EQ(par.opStartPairing, &par2403::StartPairing);
    EXPECT_EQ(par.opRemoveTx, &par2403::RemoveTx);
    EXPECT_EQ(par.opTxUpgradeFirmwareFile, &firmware::Par2403TxUpgradeFromFile);
    EXPECT_EQ(par.opTxUpgradeFirmwareMemory, &firmware::Par2403TxUpgradeFromMemory);
  }
  // The single PAR2403 type shares the RF test routine with the receivers but leaves the pairing
  // and removal slots null.
  const KT_DEVICE_OPS single = Par2403Ops(OfType(KT_TYPE_PAR2403_SINGLE));
  EXPECT_EQ(single.opSetRFTestMode, &par2403::SetRfTestMode);
  EXPECT_EQ(single.opStartPairing, nullptr);  // no transmitters to pair
  EXPECT_EQ(single.opRemoveTx, nullptr);

  EXPECT_EQ(MuchipOps(OfType(KT_TYPE_MUCHIP)).opStartPairing, &muchip::StartPairing);
  // MuchipOps serves the Nordic type too, yet only the Muchip type gets a pairing routine.
  EXPECT_EQ(MuchipOps(OfType(KT_TYPE_NORDIC)).opStartPairing, nullptr);
  EXPECT_EQ(MosartOps().opStartPairing, &mosart::StartPairing);

  // The two gaming ARM types get memory routines named after different generations, and the G4
  // factory takes no record at all.
  EXPECT_EQ(GamingArmOps(OfType(KT_TYPE_GAMING_ARM)).opReadEEPROM, &gaming::Arm3ReadMemory);
  EXPECT_EQ(GamingArmOps(OfType(KT_TYPE_GAMING_ARM_OLD)).opWriteEEPROM, &gaming::Arm4WriteMemory);
  EXPECT_EQ(GamingG4Ops().opReadEEPROM, &gaming::G4ReadMemory);
}

// The slots that depend on the record: revision, memory-access variant, generation, receiver kind.
struct SlotCase {
  // Label streamed on failure, so the broken case can be found in the table.
  const char* what;
  KT_DEVICE_OPS ops;
  // Index into the ops struct read as an array of pointer-sized words, 0 to 19.
  int slot;
  std::uintptr_t expected;  // 0: the slot must stay empty
};

// Copies the ops struct into twenty pointer-sized words and returns word slot. The static_assert
// stops the build if the struct is not exactly that size, and memcpy reads its bytes without
// casting the struct pointer. The index must be below 20, since std::array's operator[] does no
// bounds check.
std::uintptr_t Slot(const KT_DEVICE_OPS& ops, int slot) {
  std::array<std::uintptr_t, 20> slots{};
  static_assert(sizeof slots == sizeof ops);
  std::memcpy(slots.data(), &ops, sizeof ops);
  return slots[static_cast<std::size_t>(slot)];
}
template <typename F>
std::uintptr_t Fn(F* f) {
  return reinterpret_cast<std::uintptr_t>(f);
}

// An AIT record that differs from OfType's only in revision, for cases where the revision picks a
// slot.
KT_ITEM_DEF AitOfRevision(uint8_t revision) {
  KT_ITEM_DEF r = OfType(KT_TYPE_AIT_RX);
  r.revision = revision;
  return r;
}

// Table-driven check of slots whose filling depends on record fields; an expected 0 means the
// factory must leave the slot null. The AIT pair at revisions 39 and 40 pins the point where slot
// 19 starts being filled.
TEST(FamilySlotsTest, MaskMemoryRefreshAndDpiSlots) {
  namespace pr = programming;
  const std::vector<SlotCase> cases = {
      {"ait mask", AitOps(AitOfRevision(30)), 12, Fn(pr::AitSetButtonMask)},
      {"ait refresh", AitOps(AitOfRevision(30)), 7, Fn(ait::RefreshInfo)},
      {"ait memory write", AitOps(AitOfRevision(30)), 8, Fn(ait::WriteMemory)},
      {"ait memory read", AitOps(AitOfRevision(30)), 10, Fn(ait::ReadMemory)},
      {"ait revision 39: no temporary dpi", AitOps(AitOfRevision(39)), 19, 0},
      {"ait revision 40: temporary dpi", AitOps(AitOfRevision(40)), 19, Fn(ait::SetTempDpi)},
      {"dar2801 mask", Dar2801Ops(OfType(KT_TYPE_DAR2801)), 12, Fn(pr::Dar2801SetButtonMask)},
      {"dar2801 refresh", Dar2801Ops(OfType(KT_TYPE_DAR2801_B)), 7, Fn(dar2801::RefreshInfo)},
      {"dar2801 temporary dpi", Dar2801Ops(OfType(KT_TYPE_DAR2801)), 19, Fn(dar2801::SetTempDpi)},
      {"dar2801 type 2: no memory write", Dar2801Ops(OfType(KT_TYPE_DAR2801)), 8, 0},
      {"dar2801 type 11: no memory read", Dar2801Ops(OfType(KT_TYPE_DAR2801_B)), 10, 0},
      {"dar2801 type 12: memory write", Dar2801Ops(OfType(KT_TYPE_DAR2801_EEPROM)), 8, Fn(dar2801::WriteMemory)},
      {"dar2801 type 13: memory read", Dar2801Ops(OfType(KT_TYPE_DAR2801_EEPROM_B)), 10, Fn(dar2801::ReadMemory)},
      {"gaming arm mask", GamingArmOps(OfType(KT_TYPE_GAMING_ARM)), 12, Fn(pr::GamingArmSetButtonMask)},
      {"gaming arm older mask", GamingArmOps(OfType(KT_TYPE_GAMING_ARM_OLD)), 12, Fn(pr::GamingArmOldSetButtonMask)},
      {"gaming g4: no mask", GamingG4Ops(), 12, 0},
      {"par2403 receiver mask", Par2403Ops(OfType(KT_TYPE_PAR2403_RX)), 12, Fn(pr::Par2403SetButtonMask)},
      {"par2403 transmitter mask", Par2403Ops(OfType(KT_TYPE_PAR2403_RX_B)), 13, Fn(pr::Par2403TxSetButtonMask)},
      {"par2403 receiver memory read", Par2403Ops(OfType(KT_TYPE_PAR2403_RX)), 10, Fn(par2403::ReadMemory)},
      {"par2403 single memory read", Par2403Ops(OfType(KT_TYPE_PAR2403_SINGLE)), 10, Fn(par2403::ReadMemory)},
      {"par2403 single: no mask", Par2403Ops(OfType(KT_TYPE_PAR2403_SINGLE)), 12, 0},
      {"bluetooth ff31 mask", BtFf31Ops(), 12, Fn(pr::Ff31SetButtonMask)},
      {"feature33 mask", Feature33Ops(), 12, Fn(pr::Feature33SetButtonMask)},
      {"muchip refresh", MuchipOps(OfType(KT_TYPE_MUCHIP)), 7, Fn(muchip::RefreshInfo)},
      {"nordic: no refresh", MuchipOps(OfType(KT_TYPE_NORDIC)), 7, 0},
      {"mosart: no mask", MosartOps(), 12, 0},
  };
  // Each case compares the raw word in its slot with the expected address, so a wrongly filled
  // slot and a wrongly empty one both fail with the case's label.
  for (const SlotCase& c : cases) EXPECT_EQ(Slot(c.ops, c.slot), c.expected) << c.what;
}

}  // namespace
}  // namespace kt::device::probes
