// The ordered chain of family probes. The order matters: earlier probes have narrower tests, and
// the generic mouse comes last so that it only takes what no family recognised.
#pragma once

#include <span>
#include <vector>

#include "device/probes/probe.h"

namespace kt::device::probes {

std::span<const ProbeDef> ProbeChainOrder();

// Offers `path` to each probe in order until one claims it. Answers every probe's outcome up to and
// including the claiming one (tests read it; the chain itself only needs the last).
std::vector<ProbeOutcome> RunProbeChain(WStringView path);

}  // namespace kt::device::probes
