// Left-hand mode is the system's own setting: it swaps the buttons of every mouse.
#include <windows.h>

#include "app/apply_settings.h"

namespace quillon {

namespace {

class SystemSwapper final : public MouseButtonSwapper {
 public:
  void Swap(bool leftHanded) override { SwapMouseButton(leftHanded ? TRUE : FALSE); }
  bool IsSwapped() override { return GetSystemMetrics(SM_SWAPBUTTON) != 0; }
};

}  // namespace

MouseButtonSwapper& DefaultMouseButtonSwapper() {
  static SystemSwapper swapper;
  return swapper;
}

}  // namespace quillon
