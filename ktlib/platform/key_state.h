// Whether a modifier key is held down at this moment (the firmware upgrade's Shift override). On
// Windows the asynchronous key state; in the portable build never. Tests install their own.
#pragma once

namespace kt {

class KeyState {
 public:
  virtual ~KeyState() = default;
  virtual bool ShiftHeld() = 0;
};

KeyState& CurrentKeyState();
// Installs `state` (not owned); null restores the default. Answers the previous one.
KeyState* SetKeyState(KeyState* state);

}  // namespace kt
