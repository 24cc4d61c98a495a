// What the content and settings code asks of the main window. The window implements it; until it
// exists the quiet implementation stands in, and tests record the calls.
#pragma once

#include "misc/text.h"

namespace quillon {

class WindowEffects {
 public:
  virtual ~WindowEffects() = default;
  // Rebuild the function-button column from the stored settings.
  virtual void RefreshButtonList() = 0;
  // The model picture and its markers must be drawn again.
  virtual void InvalidateModelPicture() = 0;
  // Repaint 80 ms from now (timer 1).
  virtual void StartRepaintTimer() = 0;
  // Stop that timer and repaint at once.
  virtual void StopRepaintTimerAndRepaint() = 0;
  // The slow-down check box and the hot-key button's label show these values.
  virtual void ShowSlowdownSettings(bool enabled, int modifier) = 0;
  // Label of function button `button` (0-9 mouse buttons, 10 + j HID button j).
  virtual void SetFunctionLabel(int button, kt::WStringView text) = 0;
};

// Before the window exists there is nothing to redraw.
class NoWindowEffects final : public WindowEffects {
 public:
  void RefreshButtonList() override {}
  void InvalidateModelPicture() override {}
  void StartRepaintTimer() override {}
  void StopRepaintTimerAndRepaint() override {}
  void ShowSlowdownSettings(bool, int) override {}
  void SetFunctionLabel(int, kt::WStringView) override {}
};

}  // namespace quillon
