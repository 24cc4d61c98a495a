// Slow-down: while a slow-down button or the hot key is held, the mouse hook swallows the system's
// pointer motion and the raw-input thread moves the pointer itself by a fraction of each report.
// KT_SetSlowdoenModifier and KT_SetSlowDown are exported (kt.h); the state lives in modes.h.
#pragma once

#include <cstdint>

namespace kt::input {

// Keyboard hook, after every key event with a virtual-key code 1..254 (after its modifier state was
// updated): `modifier_state` is the hook's eight-bit state (1 left Ctrl, 2 left Shift, 4 left Alt,
// 8 left Win, 16..128 the right-hand keys). Starts or ends slow-down by the hot key.
void EvaluateSlowdownHotKey(uint32_t modifier_state);

// Mouse hook: the system's (unmarked) pointer motion is swallowed while this is true.
bool SlowdownActive();

// Divides (dx, dy) by `divisor` carrying what is left in (rem_x, rem_y); answers the move to send.
struct SlowdownMove {
  int32_t mx = 0;
  int32_t my = 0;
};
SlowdownMove SlowdownScale(int32_t divisor, int32_t& rem_x, int32_t& rem_y, int32_t dx, int32_t dy);

// Raw-input thread, for every relative motion record: while slow-down is active, scales it and
// injects one marked relative move when it is not (0, 0). Does nothing while inactive.
void SlowdownMotion(int32_t dx, int32_t dy);

// The hot key as set by KT_SetSlowdoenModifier (for the hook's tests and the application's view).
uint32_t SlowdownHotKey();
int32_t SlowdownHotKeyDivisor();

}  // namespace kt::input
