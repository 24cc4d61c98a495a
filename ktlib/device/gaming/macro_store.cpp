// Macro store planning.
#include "device/gaming/macro_store.h"

#include <algorithm>

namespace kt::gaming {

bool EntryPresent(uint16_t address) { return address != 0 && address != 0xFFFF; }

// Each entry is two little-endian 16-bit words at 4i, address then total, and slot i's mode sits
// at 320 + i. Input too short for an entry leaves it zero and so absent. nameLength stays 0, so
// eventAddress is address + 1 until a caller fills the length in.
MacroDirectory ParseDirectory(std::span<const uint8_t> bytes) {
  MacroDirectory dir{};
  for (int i = 0; i < kMacroSlots; ++i) {
    const std::size_t at = 4 * static_cast<std::size_t>(i);
    MacroSlot& s = dir[static_cast<std::size_t>(i)];
    if (at + 4 <= bytes.size()) {
      s.address = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
      s.total = static_cast<uint16_t>(bytes[at + 2] | (bytes[at + 3] << 8));
    }
    const std::size_t mode_at = 320 + static_cast<std::size_t>(i);
    if (mode_at < bytes.size()) s.mode = bytes[mode_at];
    s.present = EntryPresent(s.address);
  }
  return dir;
}

// Mirrors ParseDirectory's layout. `present` is not stored, so an absent slot must hold address 0,
// as Compact leaves it, to read back empty.
std::array<uint8_t, kDirectoryBytes> EncodeDirectory(const MacroDirectory& directory) {
  std::array<uint8_t, kDirectoryBytes> out{};
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const MacroSlot& s = directory[i];
    out[4 * i] = static_cast<uint8_t>(s.address & 0xFF);
    out[4 * i + 1] = static_cast<uint8_t>(s.address >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(s.total & 0xFF);
    out[4 * i + 3] = static_cast<uint8_t>(s.total >> 8);
    out[320 + i] = s.mode;
  }
  return out;
}

uint8_t NormaliseMode(uint8_t mode) { return (mode >= 8 && mode <= 10) ? mode : kDefaultMacroMode; }

// Counts totals, not gaps, so after fragmentation the result can exceed the largest gap. It goes
// negative when the macros outgrow the area, hence the signed long.
long FreeBytes(const MacroDirectory& dir, uint32_t areaStart, uint32_t memoryEnd, int except) {
  long free = static_cast<long>(memoryEnd) - static_cast<long>(areaStart);
  for (int i = 0; i < kMacroSlots; ++i) {
    const MacroSlot& s = dir[static_cast<std::size_t>(i)];
    if (i != except && s.present) free -= s.total;
  }
  return free;
}

// Example with area 1024 to 2048, slot 0 at 1500 (100 bytes) and slot 1 at 1024 (100 bytes): the
// walk finds no room from 1024, then gives {1600, 448} from 1600 and {1124, 376} from 1124. Gaps
// come out in walk order, not address order.
std::vector<Gap> FindGaps(const MacroDirectory& dir, uint32_t areaStart, uint32_t memoryEnd, int except) {
  std::vector<Gap> gaps;
  auto gap_from = [&](uint32_t start) {
    uint32_t end = memoryEnd;
    for (int i = 0; i < kMacroSlots; ++i) {
      const MacroSlot& s = dir[static_cast<std::size_t>(i)];
      // Any present macro starting at or above `start` shortens the gap, not just the next one in
      // directory order, so a gap never runs over a macro that starts inside it.
      if (i != except && s.present && s.address >= start && s.address < end) end = s.address;
    }
    if (end > start) gaps.push_back(Gap{start, end - start});
  };
  uint32_t start = areaStart;
  for (int i = 0; i < kMacroSlots; ++i) {
    const MacroSlot& s = dir[static_cast<std::size_t>(i)];
    if (i == except || !s.present) continue;
    gap_from(start);
    start = s.end();
  }
  gap_from(start);
  return gaps;
}

// Best fit: with the gaps above and 100 bytes needed, {1124, 376} wins over {1600, 448}. When no
// gap is large enough, the result is nullopt.
std::optional<Gap> ChooseGap(const std::vector<Gap>& gaps, uint32_t needed) {
  std::optional<Gap> best;
  for (const Gap& g : gaps)
    if (g.size >= needed && (!best || g.size < best->size)) best = g;
  return best;
}

int FirstEmptySlot(const MacroDirectory& dir) {
  for (int i = 0; i < kMacroSlots; ++i)
    if (!dir[static_cast<std::size_t>(i)].present) return i;
  return -1;
}

// The leading byte 32 is the name length, so total is 33 + the event count and the events start 33
// bytes after the macro's address: a macro at 1024 has its events at 1057.
std::vector<uint8_t> BuildStoredMacro(std::span<const uint8_t, kStoredNameLength> name,
                                      std::span<const uint8_t> events) {
  std::vector<uint8_t> out;
  out.reserve(kMacroOverhead + events.size());
  out.push_back(static_cast<uint8_t>(kStoredNameLength));
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), events.begin(), events.end());
  return out;
}

// Example with area 1024, slot 0 of 60 bytes, slot 1 empty and slot 2 of 40 bytes: slot 0 goes to
// 1024 and slot 2 to 1084, nextFree is 1124, and slot 1 keeps its mode with address and total
// zero.
Compaction Compact(const MacroDirectory& dir, const std::array<std::vector<uint8_t>, kMacroSlots>& stored,
                   uint32_t areaStart, int except) {
  Compaction c;
  uint32_t at = areaStart;
  for (std::size_t i = 0; i < dir.size(); ++i) {
    const MacroSlot& s = dir[i];
    MacroSlot& n = c.directory[i];
    n.mode = s.mode;
    if (static_cast<int>(i) == except || !s.present) continue;
    // The copy read back may be short when the device stopped answering; pad so lengths stay true.
    std::vector<uint8_t> bytes = stored[i];
    // resize also cuts a longer copy down to total, so each macro takes exactly total bytes and
    // the next address stays in step.
    bytes.resize(s.total, 0);
    n.present = true;
    n.address = static_cast<uint16_t>(at);
    n.total = s.total;
    // Taking the name length from the stored bytes makes eventAddress in the new directory exact,
    // which PlanRewiring compares.
    n.nameLength = bytes.empty() ? 0 : bytes[0];
    c.bytes.insert(c.bytes.end(), bytes.begin(), bytes.end());
    at += s.total;
  }
  c.nextFree = at;
  return c;
}

// Slots are matched by index between before and after. `before` needs its name lengths filled in,
// since each button's value is compared with the old eventAddress.
std::vector<ButtonChange> PlanRewiring(const MacroDirectory& before, const MacroDirectory& after,
                                       const std::vector<std::vector<ButtonBytes>>& table) {
  std::vector<ButtonChange> changes;
  for (std::size_t p = 0; p < table.size(); ++p) {
    for (std::size_t k = 0; k < table[p].size(); ++k) {
      const ButtonBytes& b = table[p][k];
      if (!b.runsMacro()) continue;
      for (std::size_t i = 0; i < after.size(); ++i) {
        const MacroSlot& old_slot = before[i];
        const MacroSlot& new_slot = after[i];
        if (!new_slot.present || !old_slot.present) continue;
        if (old_slot.mode == new_slot.mode && old_slot.eventAddress() == new_slot.eventAddress()) continue;
        if (b.value() != old_slot.eventAddress()) continue;
        const uint32_t e = new_slot.eventAddress();
        // value() takes valueHigh as the low-order byte, so e & 0xFF goes into valueHigh: 1084
        // (0x043C) gives valueHigh 0x3C and valueLow 0x04.
        changes.push_back(ButtonChange{static_cast<int>(p), static_cast<int>(k),
                                       ButtonBytes{new_slot.mode, static_cast<uint8_t>(e & 0xFF),
                                                   static_cast<uint8_t>((e >> 8) & 0xFF), 0}});
        // Stopping at the first matching slot gives each button at most one change.
        break;
      }
    }
  }
  return changes;
}

// Every profile and button is checked with no early stop, so all buttons bound to the address are
// cleared. ButtonBytes{} has type 0, so a cleared button no longer passes runsMacro.
std::vector<ButtonChange> PlanUnwiring(uint32_t eventAddress, const std::vector<std::vector<ButtonBytes>>& table) {
  std::vector<ButtonChange> changes;
  for (std::size_t p = 0; p < table.size(); ++p)
    for (std::size_t k = 0; k < table[p].size(); ++k)
      if (table[p][k].runsMacro() && table[p][k].value() == eventAddress)
        changes.push_back(ButtonChange{static_cast<int>(p), static_cast<int>(k), ButtonBytes{}});
  return changes;
}

}  // namespace kt::gaming
