/*
 * Defines the fixed probe order as a constant table and runs it against one path. Each table entry
 * holds a name, a filter check code, an open mode and a function. Each probe gets the path in
 * turn, and the first kClaimed ends the walk.
 */
#include "device/probes/probe_chain.h"

namespace kt::device::probes {

namespace {

using Mode = HidOpenMode;

// The gaming_arm and par2403 entries have check code 0, so RunProbe skips the filter pre-check for
// them and their own MatchFilter call decides. Only muchip and serial_receiver open read-write.
constexpr ProbeDef kChain[] = {
    {"feature33", KT_TYPE_FEATURE33, Mode::kQuery, ProbeFeature33},
    {"ait", KT_TYPE_AIT_RX, Mode::kQuery, ProbeAit},
    {"mosart", KT_TYPE_MOSART, Mode::kQuery, ProbeMosart},
    {"gaming_arm", 0, Mode::kQuery, ProbeGamingArm},
    {"gaming_g4", KT_TYPE_GAMING_G4, Mode::kQuery, ProbeGamingG4},
    {"dar2801", KT_TYPE_DAR2801, Mode::kQuery, ProbeDar2801},
    {"par2403", 0, Mode::kQuery, ProbePar2403},
    {"bt_ff31", KT_TYPE_BT_FF31, Mode::kQuery, ProbeBtFf31},
    {"muchip", KT_TYPE_NORDIC, Mode::kReadWrite, ProbeMuchip},
    {"serial_receiver", static_cast<uint8_t>(KT_TYPE_SERIAL_KEYBOARD_RX), Mode::kReadWrite, ProbeSerialReceiver},
    {"generic_mouse", static_cast<uint8_t>(KT_TYPE_GENERIC_MOUSE), Mode::kQuery, ProbeGenericMouse},
};
// Pins the table to exactly the eleven numbered probes that the header declares.
static_assert(std::size(kChain) == 11);

}  // namespace

std::span<const ProbeDef> ProbeChainOrder() { return kChain; }

std::vector<ProbeOutcome> RunProbeChain(WStringView path) {
  std::vector<ProbeOutcome> outcomes;
  for (const ProbeDef& probe : kChain) {
    outcomes.push_back(RunProbe(probe, path));
    // kNotMine and kFailed both let the walk continue. A family probe that failed therefore still
    // lets later probes, including the generic mouse, take the path.
    if (outcomes.back() == ProbeOutcome::kClaimed) break;
  }
  return outcomes;
}

}  // namespace kt::device::probes
