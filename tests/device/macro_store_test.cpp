// Macro store planning: directory codec, free space, gaps, compaction and button rewiring.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device/gaming/macro_store.h"

namespace kt::gaming {
namespace {

MacroSlot Slot(uint16_t address, uint16_t total, uint8_t mode = 8, uint8_t nameLength = 32) {
  MacroSlot s;
  s.present = true;
  s.address = address;
  s.total = total;
  s.mode = mode;
  s.nameLength = nameLength;
  return s;
}

TEST(MacroDirectoryTest, EntriesAreLittleEndianAndEmptyAtZeroOrFFFF) {
  std::vector<uint8_t> bytes(400, 0);
  bytes[0] = 0x50; bytes[1] = 0x05; bytes[2] = 0x30; bytes[3] = 0x00;  // 1360, 48
  bytes[4] = 0xFF; bytes[5] = 0xFF; bytes[6] = 0x10; bytes[7] = 0x00;  // empty
  bytes[320] = 9;
  bytes[321] = 10;
  const MacroDirectory d = ParseDirectory(bytes);
  EXPECT_TRUE(d[0].present);
  EXPECT_EQ(d[0].address, 1360);
  EXPECT_EQ(d[0].total, 48);
  EXPECT_EQ(d[0].mode, 9);
  EXPECT_FALSE(d[1].present);
  EXPECT_EQ(d[1].mode, 10);
  EXPECT_FALSE(d[2].present);
  const auto encoded = EncodeDirectory(d);
  EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), bytes.begin()));
  // A short read leaves the rest empty instead of reading past it.
  const MacroDirectory shortDir = ParseDirectory(std::span<const uint8_t>(bytes.data(), 6));
  EXPECT_TRUE(shortDir[0].present);
  EXPECT_FALSE(shortDir[1].present);
}

TEST(MacroDirectoryTest, ModesOutsideTheRangeBecomeEight) {
  for (int m : {0, 7, 11, 255}) EXPECT_EQ(NormaliseMode(static_cast<uint8_t>(m)), 8) << m;
  for (int m : {8, 9, 10}) EXPECT_EQ(NormaliseMode(static_cast<uint8_t>(m)), m);
}

TEST(MacroSpaceTest, FreeBytesLeaveOutTheSlotBeingReplaced) {
  MacroDirectory d{};
  d[0] = Slot(1000, 100);
  d[5] = Slot(1200, 50);
  EXPECT_EQ(FreeBytes(d, 1000, 2000, -1), 850);
  EXPECT_EQ(FreeBytes(d, 1000, 2000, 5), 900);
  d[7] = Slot(1300, 2000);  // corrupt: more than there is
  EXPECT_LT(FreeBytes(d, 1000, 2000, -1), 0);
}

TEST(MacroSpaceTest, GapsBetweenMacrosAndAtTheEnd) {
  MacroDirectory d{};
  d[0] = Slot(1000, 100);  // 1000-1100
  d[1] = Slot(1150, 50);   // 1200
  d[2] = Slot(1300, 100);  // 1400
  const std::vector<Gap> gaps = FindGaps(d, 1000, 2000, -1);
  ASSERT_EQ(gaps.size(), 3u);
  EXPECT_EQ(gaps[0].start, 1100u);
  EXPECT_EQ(gaps[0].size, 50u);
  EXPECT_EQ(gaps[1].start, 1200u);
  EXPECT_EQ(gaps[1].size, 100u);
  EXPECT_EQ(gaps[2].start, 1400u);
  EXPECT_EQ(gaps[2].size, 600u);
  EXPECT_EQ(ChooseGap(gaps, 60)->start, 1200u);  // smallest that fits
  EXPECT_EQ(ChooseGap(gaps, 50)->start, 1100u);
  EXPECT_EQ(ChooseGap(gaps, 601), std::nullopt);
  // The slot being replaced is free space.
  const std::vector<Gap> without1 = FindGaps(d, 1000, 2000, 1);
  ASSERT_EQ(without1.size(), 2u);
  EXPECT_EQ(without1[0].start, 1100u);
  EXPECT_EQ(without1[0].size, 200u);
  // Empty memory: one gap over the whole area.
  const std::vector<Gap> empty = FindGaps(MacroDirectory{}, 1000, 2000, -1);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].size, 1000u);
}

TEST(MacroSpaceTest, EqualGapsTakeTheFirst) {
  const std::vector<Gap> gaps{{500, 80}, {700, 80}, {900, 70}};
  EXPECT_EQ(ChooseGap(gaps, 75)->start, 500u);
}

TEST(MacroSpaceTest, GapsAreFoundWhateverTheDirectoryOrder) {
  // The macro listed first lies last: the hole in front of it is found after walking the other.
  MacroDirectory d{};
  d[0] = Slot(1500, 100);  // 1500-1600
  d[1] = Slot(1000, 100);  // 1000-1100
  const std::vector<Gap> gaps = FindGaps(d, 1000, 1700, -1);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[0].start, 1600u);
  EXPECT_EQ(gaps[0].size, 100u);
  EXPECT_EQ(gaps[1].start, 1100u);
  EXPECT_EQ(gaps[1].size, 400u);
  EXPECT_EQ(ChooseGap(gaps, 200)->start, 1100u);
  EXPECT_EQ(ChooseGap(gaps, 100)->start, 1600u);
}

TEST(MacroSpaceTest, FirstEmptySlot) {
  MacroDirectory d{};
  EXPECT_EQ(FirstEmptySlot(d), 0);
  d[0] = Slot(1000, 10);
  d[1] = Slot(1010, 10);
  EXPECT_EQ(FirstEmptySlot(d), 2);
  for (auto& s : d) s = Slot(1000, 1);
  EXPECT_EQ(FirstEmptySlot(d), -1);
}

TEST(MacroStoredFormTest, NameIsCopiedWholeWithoutTerminator) {
  std::array<uint8_t, 32> name;
  name.fill('N');
  const std::vector<uint8_t> events{1, 2, 3};
  const std::vector<uint8_t> stored = BuildStoredMacro(name, events);
  ASSERT_EQ(stored.size(), 36u);
  EXPECT_EQ(stored[0], 32);
  EXPECT_EQ(stored[32], 'N');
  EXPECT_EQ(stored[33], 1);
  EXPECT_EQ(stored[35], 3);
}

TEST(MacroCompactionTest, PresentMacrosMoveTogetherInDirectoryOrder) {
  MacroDirectory d{};
  d[0] = Slot(1500, 4, 9, 2);
  d[2] = Slot(1100, 3, 10, 1);
  d[3] = Slot(1300, 5, 8, 1);  // being replaced
  d[1].mode = 10;              // empty slot keeps its mode byte
  std::array<std::vector<uint8_t>, kMacroSlots> stored{};
  stored[0] = {2, 'a', 'b', 0xE0};
  stored[2] = {1, 'c', 0xE1};
  stored[3] = {1, 'x', 0, 0, 0};
  const Compaction c = Compact(d, stored, 1000, 3);
  EXPECT_EQ(c.bytes, (std::vector<uint8_t>{2, 'a', 'b', 0xE0, 1, 'c', 0xE1}));
  EXPECT_EQ(c.directory[0].address, 1000);
  EXPECT_EQ(c.directory[0].mode, 9);
  EXPECT_EQ(c.directory[0].eventAddress(), 1003u);
  EXPECT_EQ(c.directory[2].address, 1004);
  EXPECT_EQ(c.directory[2].total, 3);
  EXPECT_FALSE(c.directory[3].present);
  EXPECT_EQ(c.directory[3].address, 0);
  EXPECT_EQ(c.directory[1].mode, 10);
  EXPECT_EQ(c.nextFree, 1007u);
  // A copy that came back short is padded so the next macro still starts at its own place.
  stored[0] = {2};
  EXPECT_EQ(Compact(d, stored, 1000, 3).directory[2].address, 1004);
}

std::vector<std::vector<ButtonBytes>> Table(int profiles, int buttons) {
  return std::vector<std::vector<ButtonBytes>>(static_cast<std::size_t>(profiles),
                                               std::vector<ButtonBytes>(static_cast<std::size_t>(buttons)));
}

TEST(MacroRewiringTest, ButtonsFollowTheirMacro) {
  MacroDirectory before{}, after{};
  before[0] = Slot(1500, 40);  // event address 1533
  before[1] = Slot(1100, 40);  // 1133, stays
  after[0] = Slot(1000, 40, 9);  // moved and mode changed: 1033
  after[1] = Slot(1100, 40);
  auto table = Table(5, 4);
  table[0][0] = {8, 0xFD, 0x05, 0};  // 0x05FD = 1533: follows
  table[2][3] = {10, 0xFD, 0x05, 0}; // follows
  table[1][1] = {8, 0x6D, 0x04, 0};  // 1133: unchanged macro
  table[3][2] = {8, 0xFD, 0x05, 1};  // extra not 0: not a macro button
  table[4][0] = {2, 0xFD, 0x05, 0};  // not a macro type
  const std::vector<ButtonChange> changes = PlanRewiring(before, after, table);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].profile, 0);
  EXPECT_EQ(changes[0].button, 0);
  EXPECT_EQ(changes[0].bytes.type, 9);
  EXPECT_EQ(changes[0].bytes.valueHigh, 1033 & 0xFF);
  EXPECT_EQ(changes[0].bytes.valueLow, 1033 >> 8);
  EXPECT_EQ(changes[0].bytes.extra, 0);
  EXPECT_EQ(changes[1].profile, 2);
  EXPECT_EQ(changes[1].button, 3);
}

TEST(MacroRewiringTest, ChainedMovesDoNotRewireTwice) {
  // Macro 0 moves to where macro 1's events were, and macro 1 moves on: a button of macro 0 must end
  // at macro 0's new place, not follow macro 1.
  MacroDirectory before{}, after{};
  before[0] = Slot(1500, 40);  // 1533
  before[1] = Slot(1000, 40);  // 1033
  after[0] = Slot(1000, 40);   // 1033
  after[1] = Slot(1040, 40);   // 1073
  auto table = Table(1, 2);
  table[0][0] = {8, 1533 & 0xFF, 1533 >> 8, 0};
  table[0][1] = {8, 1033 & 0xFF, 1033 >> 8, 0};
  const std::vector<ButtonChange> changes = PlanRewiring(before, after, table);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].bytes.valueHigh + 256 * changes[0].bytes.valueLow, 1033);
  EXPECT_EQ(changes[1].bytes.valueHigh + 256 * changes[1].bytes.valueLow, 1073);
}

TEST(MacroRewiringTest, NewMacroDoesNotCaptureButtonsOfValueZero) {
  MacroDirectory before{}, after{};
  after[4] = Slot(1000, 40);  // just saved into an empty slot
  auto table = Table(1, 1);
  table[0][0] = {8, 0, 0, 0};
  EXPECT_TRUE(PlanRewiring(before, after, table).empty());
}

TEST(MacroRewiringTest, DeleteClearsEveryButtonOfTheMacro) {
  auto table = Table(5, 3);
  table[0][1] = {8, 0x21, 0x04, 0};
  table[4][2] = {9, 0x21, 0x04, 0};
  table[2][0] = {9, 0x21, 0x04, 5};
  const std::vector<ButtonChange> changes = PlanUnwiring(0x0421, table);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].profile, 4);
  EXPECT_EQ(changes[1].bytes.type, 0);
  EXPECT_EQ(changes[1].bytes.valueHigh, 0);
}

}  // namespace
}  // namespace kt::gaming
