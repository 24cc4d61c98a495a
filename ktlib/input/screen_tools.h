// What the executor asks of the screen tools (spotlight, laser pointer, highlighter, snapshot,
// magnifier). The tool windows plug in here; until they do, the default has no tools: every toggle
// does nothing and nothing is ever visible.
#pragma once

namespace kt::input {

class ScreenTools {
 public:
  virtual ~ScreenTools() = default;
  virtual void ToggleSpotLight(int show_pointer, int force_hide) = 0;
  virtual void ToggleLaserPen(int variant, int ignored, int show) = 0;
  virtual void ToggleHighlight(int ignored, int force_hide) = 0;
  virtual void ToggleSnap(int rect_mode, int force_hide) = 0;
  virtual void ToggleMag(int force_hide) = 0;
  virtual bool IsSpotLightOn() = 0;
  virtual bool IsLaserPenOn() = 0;
  // The laser pointer's dot window and its hold timer (timer 1). When the timer fires, the window
  // calls OnLaserHoldTimer() (executor.h).
  virtual bool LaserWindowExists() = 0;
  virtual void SetLaserTimer(unsigned milliseconds) = 0;
  virtual void KillLaserTimer() = 0;
};

ScreenTools& CurrentScreenTools();
ScreenTools* SetScreenTools(ScreenTools* tools);

}  // namespace kt::input
