// Discovery: turns the HID interfaces of the machine into registry records. A full enumeration
// clears the registry, maps every interface to its container id and runs the probe chain on each
// interface in a thread of its own; arrival and removal notices add or take out single paths.
#pragma once

#include "misc/text.h"

namespace kt::device {

// Installs RunFullEnumeration as the registry's full enumerator (what KT_FindAllDevice runs).
void InstallDiscovery();

// The full enumeration: under the enumeration lock, clears both lists, enters every interface's
// container id, probes each interface on its own thread and waits for them (10 s at most in all).
// Then raises event 4 with the device count and answers it.
int RunFullEnumeration();

// The probe chain on one path, on the calling thread.
void ProbeChain(WStringView path);

// A device-interface arrival: enters the container id of that interface and starts a probe thread
// on the lower-cased name. The enumeration lock is not taken.
void OnDeviceArrival(WStringView interfaceName);
// A device-interface removal: removes the device with the lower-cased name and its logic records.
void OnDeviceRemoval(WStringView interfaceName);
// Resume from sleep (the window's timer has fired): a full enumeration, on a new thread when the
// application has a callback, else on the calling one.
void OnResumeFromSleep();

// Probe threads started by arrivals (and resume enumerations) that have not finished yet.
int RunningArrivalThreads();
// Waits until they have all finished (tests, orderly shutdown); false after `timeoutMs`.
bool WaitForArrivalThreads(int timeoutMs);

// The longest an enumeration waits for its probe threads, in all.
inline constexpr int kEnumerationWaitMs = 10000;

}  // namespace kt::device
