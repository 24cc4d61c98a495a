// Whether the system has swapped the primary and secondary mouse buttons (left-handed setting).
#pragma once

namespace kt::input {

class ButtonSwap {
 public:
  virtual ~ButtonSwap() = default;
  virtual bool Swapped() = 0;
};

ButtonSwap& CurrentButtonSwap();
ButtonSwap* SetButtonSwap(ButtonSwap* swap);

}  // namespace kt::input
