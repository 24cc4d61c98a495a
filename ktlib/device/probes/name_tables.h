// Display names the families report only as an index: model names by modelId and sensor names by
// sensorIndex. Each table is an array of fixed 32-character entries; an index past the end has no name.
#pragma once

#include <cstddef>
#include <span>

#include "misc/text.h"

namespace kt::device::names {

using Entry = const KT_WCHAR*;

// Model names, indexed by modelId.
std::span<const Entry> Dar2801Models();    // families 2, 11, 12, 13: 40 entries
std::span<const Entry> BtFf31Models();     // family 6: 26 entries
std::span<const Entry> GamingArmModels();  // families 3, 4: 36 entries
std::span<const Entry> GamingG4Models();   // family 5: 17 entries

// Sensor names, indexed by sensorIndex.
std::span<const Entry> BtFf31Sensors();     // family 6: 7 entries
std::span<const Entry> Dar2801Sensors();    // families 2, 11-13: 7 entries
std::span<const Entry> GamingArmSensors();  // families 3, 4: 21 entries
std::span<const Entry> GamingG4Sensors();   // family 5: 15 entries

// The entry at `index`, or null when the table has none there.
inline Entry At(std::span<const Entry> table, std::size_t index) {
  return index < table.size() ? table[index] : nullptr;
}

}  // namespace kt::device::names
