// The injection routines shared by the executor, the scroll and motion modes and slow-down, and the
// executor's internal entry points. KT_ExecuteAction itself is exported (kt.h).
#pragma once

#include <chrono>
#include <cstdint>

// One keyboard record: `vk` down (down != 0) or up. A code of 0 sends nothing.
void kt_send_key(unsigned vk, int down);
// `vk` down, then up, as two records. A code of 0 sends nothing.
void kt_tap_key(unsigned vk);
// One mouse record for every button in `mask` (1 left, 2 right, 4 middle, 8/16 extended buttons),
// all down or all up. A zero mask sends nothing.
void kt_send_mouse_buttons(unsigned mask, int down);
// One wheel record of steps x 120 (positive = away from the user), also for 0 steps.
void kt_send_wheel(int steps);

namespace kt::input {

// Timer 1 of the laser pointer's dot window fired: the button has been held long enough, so the
// pointer replaces the spotlight toggle.
void OnLaserHoldTimer();

// Waits until the executor's own short-lived threads (the double click) have finished; false when
// they are still running after `timeout`.
bool WaitForActionThreads(std::chrono::milliseconds timeout);

}  // namespace kt::input
