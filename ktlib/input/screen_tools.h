// What the executor asks of the screen tools (spotlight, laser pointer, highlighter, snapshot,
// magnifier). The tool windows plug in here; until they do, the default has no tools: every toggle
// does nothing and nothing is ever visible.
#pragma once

#include <cstdint>

namespace kt::input {

// One raw mouse record as the raw-input window received it (fields of RAWMOUSE).
struct RawPointerRecord {
  uint16_t flags = 0;         // MOUSE_MOVE_ABSOLUTE (1) and friends; 0 = relative motion
  uint16_t button_flags = 0;  // RI_MOUSE_* transitions and wheel bits
  int16_t button_data = 0;    // wheel delta when a wheel bit is set
  int32_t dx = 0;
  int32_t dy = 0;
  uintptr_t extra = 0;        // ulExtraInformation (the injection marker for the library's own)
};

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
  // Every raw mouse record, after input capture has handled it (the tools follow the pointer and
  // resize the spotlight with the wheel). Without tools nothing follows.
  virtual void TrackPointer(const RawPointerRecord& record) { static_cast<void>(record); }
};

ScreenTools& CurrentScreenTools();
ScreenTools* SetScreenTools(ScreenTools* tools);

}  // namespace kt::input
