// Firmware upgrades: the thread frame of KT_UpgradeFirmware, the DAR 2801 upgrade protocol (types 2,
// 11, 12, 13) with its compatibility rules and confirmation, and the PAR 2403 transmitter rule.
// Results reach the application only as events 5.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kt.h"
#include "misc/text.h"

namespace kt::firmware {

// Slot 3 and 4 operations of the DAR 2801 family. `first` is the silent flag (ask nothing), `second`
// the show-errors flag. Answers 1 done, 0 transfer failed, 2 declined, 5 unfit file.
int Dar2801UpgradeFromFile(unsigned int uid, const KT_WCHAR* fileName, int first, int second);
int Dar2801UpgradeFromMemory(unsigned int uid, const uint8_t* image, int length, int first, int second);

// Slots 5 and 6 of PAR 2403 receivers (slots 3 and 4 of their transmitters' logic records): a
// transmitter that is not connected is refused (5) after "未偵測到連線" when errors are shown.
int Par2403TxUpgradeFromFile(unsigned int uid, const KT_WCHAR* fileName, int first, int second);
int Par2403TxUpgradeFromMemory(unsigned int uid, const uint8_t* image, int length, int first, int second);

// The DAR 2801 protocol's sizes and bounds.
inline constexpr std::size_t kBlockLength = 1792;
inline constexpr std::size_t kPieceLength = 16;
// A device that never confirms a commit, or never reports a block complete, gives up after these.
inline constexpr int kCommitRounds = 50;
inline constexpr int kBlockAttempts = 10;

// The IC class a file names and the family type it requires (-1: none).
int RequiredTypeForIcClass(uint8_t icClass);

// Upgrade threads started and not yet finished (tests wait for them).
void WaitForUpgradeThreads();

}  // namespace kt::firmware
