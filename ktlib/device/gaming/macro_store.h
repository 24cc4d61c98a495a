// The gaming families' macro store: a directory of 80 entries (address, total length), 80 mode
// bytes, and the macros themselves in the macro area up to the memory end. A stored macro is its
// name length n, n name bytes, then the device's own event bytes. Pure: plans what to write; the
// I/O layer moves the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/gaming/gaming_memory.h"

namespace kt::gaming {

inline constexpr std::size_t kDirectoryBytes = 400;  // 320 directory bytes, then 80 mode bytes
inline constexpr std::size_t kStoredNameLength = 32;
inline constexpr std::size_t kMacroOverhead = 1 + kStoredNameLength;  // a saved macro's length byte and name
inline constexpr uint8_t kDefaultMacroMode = 8;

struct MacroSlot {
  bool present = false;
  uint16_t address = 0;
  uint16_t total = 0;      // name length byte + name + events
  uint8_t mode = 0;        // 8, 9 or 10: the button type that runs it
  uint8_t nameLength = 0;  // byte 0 of the stored macro (read separately)
  uint32_t end() const { return uint32_t{address} + total; }
  // Where its events begin; the value a button that runs it holds.
  uint32_t eventAddress() const { return uint32_t{address} + nameLength + 1; }
};
using MacroDirectory = std::array<MacroSlot, kMacroSlots>;

// An entry whose address is 0 or 0xFFFF is empty.
bool EntryPresent(uint16_t address);
// Directory and mode bytes (at least 400 bytes; fewer leave the rest empty). Name lengths stay 0.
MacroDirectory ParseDirectory(std::span<const uint8_t> bytes);
std::array<uint8_t, kDirectoryBytes> EncodeDirectory(const MacroDirectory& directory);

// A mode byte outside 8..10 becomes 8.
uint8_t NormaliseMode(uint8_t mode);

// Memory end minus area start minus every present macro other than `except` (-1: none excluded).
long FreeBytes(const MacroDirectory& dir, uint32_t areaStart, uint32_t memoryEnd, int except);

struct Gap {
  uint32_t start;
  uint32_t size;
};
// The free gaps: from the area start, walking the present macros other than `except` in directory
// order, each gap runs to the lowest macro address at or above its start (or the memory end) and
// the next starts where the macro just walked ends; after the last one its trailing gap counts too.
// Only gaps of positive size are listed.
std::vector<Gap> FindGaps(const MacroDirectory& dir, uint32_t areaStart, uint32_t memoryEnd, int except);
// The smallest gap of at least `needed` bytes (the first of equal sizes).
std::optional<Gap> ChooseGap(const std::vector<Gap>& gaps, uint32_t needed);

// The first empty slot, or -1 when all 80 hold macros.
int FirstEmptySlot(const MacroDirectory& dir);

// The saved form of a macro: 32, the 32 name bytes as given (no terminator needed), the events.
std::vector<uint8_t> BuildStoredMacro(std::span<const uint8_t, kStoredNameLength> name,
                                      std::span<const uint8_t> events);

// Compaction: every present macro other than `except` laid out one after another from the area
// start, in directory order, each keeping its bytes and mode byte; empty slots (and `except`) get
// zero entries. `stored[i]` holds the whole stored macro of slot i (its total length).
struct Compaction {
  MacroDirectory directory;
  std::vector<uint8_t> bytes;  // to be written at the area start
  uint32_t nextFree = 0;       // where the next macro goes
};
Compaction Compact(const MacroDirectory& dir, const std::array<std::vector<uint8_t>, kMacroSlots>& stored,
                   uint32_t areaStart, int except);

// A button of one profile in the device's table.
struct ButtonBytes {
  uint8_t type = 0;
  uint8_t valueHigh = 0;
  uint8_t valueLow = 0;
  uint8_t extra = 0;
  uint32_t value() const { return uint32_t{valueHigh} + 256u * valueLow; }
  bool runsMacro() const { return type >= 8 && type <= 10 && extra == 0; }
};
struct ButtonChange {
  int profile;
  int button;
  ButtonBytes bytes;
};
// Buttons that ran a macro whose mode or event address changed between `before` and `after` and
// now must point at its new place (type = new mode, value = new event address, extra 0). Only
// macros present in both lists move; each button is matched against its original value once.
// `table[p][k]` is button k of profile p.
std::vector<ButtonChange> PlanRewiring(const MacroDirectory& before, const MacroDirectory& after,
                                       const std::vector<std::vector<ButtonBytes>>& table);
// Buttons that ran the macro with event address `eventAddress`: cleared to all zeros.
std::vector<ButtonChange> PlanUnwiring(uint32_t eventAddress, const std::vector<std::vector<ButtonBytes>>& table);

}  // namespace kt::gaming
